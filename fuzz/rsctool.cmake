# rsctool's source parser and its encoding and decoding of string lists and
# definitions, with their round trips checked.
tcl_fuzz_target(rsctool_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rsctool_fuzz.cpp ${CMAKE_SOURCE_DIR}/rsctool/parse.cpp
          ${CMAKE_SOURCE_DIR}/rsctool/text.cpp ${CMAKE_SOURCE_DIR}/rsctool/encode.cpp
  LIBS rscfamily)
