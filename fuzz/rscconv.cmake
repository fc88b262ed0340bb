# Data definitions, compiled programs and the conversion engine.
tcl_fuzz_target(rscconv_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rscconv_fuzz.cpp LIBS rscfamily)
