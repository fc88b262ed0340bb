# The engine: data, group and index files from fuzzed bytes.
tcl_fuzz_target(xbase_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xbase_fuzz.cpp LIBS xbase)
