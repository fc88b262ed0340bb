# Converting a 10 MB file of mixed records, against memcpy of the same bytes.
add_executable(rscconv_bench ${CMAKE_CURRENT_SOURCE_DIR}/rscconv_bench.cpp)
target_link_libraries(rscconv_bench PRIVATE rscfamily benchmark::benchmark)
