# rsctool's source parser and its encoding and decoding of string lists and
# definitions, with their round trips checked.
add_executable(rsctool_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/rsctool_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/rsctool/parse.cpp ${CMAKE_SOURCE_DIR}/rsctool/text.cpp
  ${CMAKE_SOURCE_DIR}/rsctool/encode.cpp)
target_link_libraries(rsctool_fuzz PRIVATE "$<LINK_GROUP:RESCAN,rscfamily,support>")
target_link_options(rsctool_fuzz PRIVATE -fsanitize=fuzzer)
