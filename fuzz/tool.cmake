# Script lines of tabcatlg (reader, word splitting, command words) and the
# run-time configuration resource parser.
tcl_fuzz_target(tool_script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_script_fuzz.cpp
  LIBS tabcatlg_core)
tcl_fuzz_target(tool_rtconfig_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_rtconfig_fuzz.cpp
  LIBS tabcatlg_core)
