# Script lines of tabcatlg (reader, word splitting, command words).
tcl_fuzz_target(tool_script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_script_fuzz.cpp
  LIBS tabcatlg_core)
