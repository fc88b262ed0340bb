# Script lines of tabcatlg (reader, word splitting, command words) and the
# run-time configuration resource parser.
add_executable(tool_script_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/tool_script_fuzz.cpp)
target_link_libraries(tool_script_fuzz PRIVATE tabcatlg_core)
target_link_options(tool_script_fuzz PRIVATE -fsanitize=fuzzer)
add_executable(tool_rtconfig_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/tool_rtconfig_fuzz.cpp)
target_link_libraries(tool_rtconfig_fuzz PRIVATE tabcatlg_core)
target_link_options(tool_rtconfig_fuzz PRIVATE -fsanitize=fuzzer)
