# tabcatlg: 10,000 TA lines of 20-field tables into one dictionary, then
# 1,000 TD lines; time per line at the start against the end.  TA of a table
# of 999 fields against one of 99, a field at a time.
add_executable(tool_bench ${CMAKE_CURRENT_SOURCE_DIR}/tool_bench.cpp)
target_link_libraries(tool_bench PRIVATE tabcatlg_core benchmark::benchmark)
