# tabcatlg against the size of its dictionary and the files beside it, and TD
# against copying the tables' files (the program itself, with eatmydata to
# fill the dictionaries), and against SQLite doing the same work;
# dictionary_figures.sh makes the README's table.
# SQLite (libsqlite3-dev) is the peer it measures TA and TD against.
find_package(SQLite3)
if(NOT WIN32 AND SQLite3_FOUND)
  add_executable(dictionary_bench ${CMAKE_CURRENT_SOURCE_DIR}/dictionary_bench.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/sqlite_peer.cpp)
  target_link_libraries(dictionary_bench PRIVATE benchmark::benchmark SQLite::SQLite3)
  target_compile_definitions(dictionary_bench PRIVATE TCL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(dictionary_bench tabcatlg)
endif()
