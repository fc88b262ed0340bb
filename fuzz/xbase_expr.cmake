# Key expression parser and evaluator.
tcl_fuzz_target(xbase_expr_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xbase_expr_fuzz.cpp LIBS xbase)
