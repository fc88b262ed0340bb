# Data definitions, compiled programs and the conversion engine.
add_executable(rscconv_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/rscconv_fuzz.cpp)
target_link_libraries(rscconv_fuzz PRIVATE rscfamily)
target_link_options(rscconv_fuzz PRIVATE -fsanitize=fuzzer)
