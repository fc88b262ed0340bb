# A resource file image: open, walk every type, load every resource, look
# messages up, read string lists, close.
add_executable(rsc_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/rsc_fuzz.cpp)
target_link_libraries(rsc_fuzz PRIVATE "$<LINK_GROUP:RESCAN,rscfamily,support>")
target_link_options(rsc_fuzz PRIVATE -fsanitize=fuzzer)
