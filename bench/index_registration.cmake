# IA, which checks an index against the rows before it registers it, against
# ndxcheck of the same index (both programs, side by side).
if(NOT WIN32 AND TARGET tabcatlg AND TARGET ndxcheck)
  add_executable(index_registration_bench ${CMAKE_CURRENT_SOURCE_DIR}/index_registration_bench.cpp)
  target_link_libraries(index_registration_bench PRIVATE xbase benchmark::benchmark)
  target_compile_definitions(index_registration_bench PRIVATE TCL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(index_registration_bench tabcatlg ndxcheck)
endif()
