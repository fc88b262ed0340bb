# The resource manager against plain C stdio reading or writing the same bytes.
add_executable(rsc_bench ${CMAKE_CURRENT_SOURCE_DIR}/rsc_bench.cpp)
target_link_libraries(rsc_bench PRIVATE benchmark::benchmark rscfamily)
