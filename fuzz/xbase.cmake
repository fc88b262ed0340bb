# The engine: data, group and index files from fuzzed bytes.
add_executable(xbase_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/xbase_fuzz.cpp)
target_link_libraries(xbase_fuzz PRIVATE xbase)
target_link_options(xbase_fuzz PRIVATE -fsanitize=fuzzer)
