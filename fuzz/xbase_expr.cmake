# Key expression parser and evaluator.
add_executable(xbase_expr_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/xbase_expr_fuzz.cpp)
target_link_libraries(xbase_expr_fuzz PRIVATE xbase)
target_link_options(xbase_expr_fuzz PRIVATE -fsanitize=fuzzer)
