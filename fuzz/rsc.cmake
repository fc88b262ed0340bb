# A resource file image: open, walk every type, load every resource, look
# messages up, read string lists, close.
tcl_fuzz_target(rsc_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rsc_fuzz.cpp
  LIBS rscfamily)
