# File names, directory lists and the string operations, in single-byte and
# double-byte text.
add_executable(support_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/support_fuzz.cpp)
target_link_libraries(support_fuzz PRIVATE support platform)
target_link_options(support_fuzz PRIVATE -fsanitize=fuzzer)
