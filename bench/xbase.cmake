# Our xBase engine against Debian's libxbase64 (libxbase64-dev).
find_path(XBASE64_INCLUDE xbase64/xbase64.h)
find_library(XBASE64_LIB xbase64)
if(XBASE64_INCLUDE AND XBASE64_LIB AND NOT WIN32)
  add_executable(xbase_bench ${CMAKE_CURRENT_SOURCE_DIR}/xbase_bench.cpp ${CMAKE_SOURCE_DIR}/tests/common/xbase64_fix.c)
  target_include_directories(xbase_bench SYSTEM PRIVATE ${XBASE64_INCLUDE})
  target_link_libraries(xbase_bench PRIVATE xbase ${XBASE64_LIB} benchmark::benchmark)
  # the fix in xbase64_fix.c must be visible to the shared library
  set_target_properties(xbase_bench PROPERTIES ENABLE_EXPORTS ON)
else()
  message(STATUS "libxbase64 not found: xbase_bench not built")
endif()
