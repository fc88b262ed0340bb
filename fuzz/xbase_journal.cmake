# The journal an open of the dictionary finds, from fuzzed bytes, beside a
# dictionary, a user's file and links outside.
# The checksum of a body comes from the tests' journal writer.
tcl_fuzz_target(xbase_journal_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xbase_journal_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/../tests/common/journal_bytes.cpp
  LIBS dictionary)
