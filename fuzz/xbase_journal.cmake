# The journal an open of the dictionary finds, from fuzzed bytes, beside a
# dictionary, a user's file and links outside.
tcl_fuzz_target(xbase_journal_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xbase_journal_fuzz.cpp LIBS tabcatlg_core)
