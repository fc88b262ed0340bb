# tabcatlg against the size of its dictionary and the files beside it, and TD
# against copying the tables' files (the program itself, with eatmydata to
# fill the dictionaries); dictionary_figures.sh makes the README's table.
if(NOT WIN32)
  add_executable(dictionary_bench ${CMAKE_CURRENT_SOURCE_DIR}/dictionary_bench.cpp)
  target_link_libraries(dictionary_bench PRIVATE benchmark::benchmark)
  target_compile_definitions(dictionary_bench PRIVATE TCL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(dictionary_bench tabcatlg)
endif()
