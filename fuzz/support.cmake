# File names, directory lists and the string operations, in single-byte and
# double-byte text.
tcl_fuzz_target(support_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_fuzz.cpp LIBS support platform)
# The run-time configuration resource parser.
tcl_fuzz_target(support_rtconfig_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_rtconfig_fuzz.cpp
  LIBS support platform)
