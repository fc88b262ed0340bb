# The parts that need libraries beyond a compiler, CMake and Ninja: the
# tests (GoogleTest) and the benchmarks (Google Benchmark).  Each is built
# when its library is found; tcl_report_left_out() ends the configure step
# with what was left out and the Debian package that brings it.
set(TCL_LEFT_OUT "")

# tcl_find_optional(PACKAGE LIBRARY RESULT PART DEBIAN_PACKAGE)
# RESULT is true when find_package finds PACKAGE; else PART is noted as left
# out, with the library's name and the Debian package that brings it.
function(tcl_find_optional package library result part debian)
  find_package(${package} QUIET)
  set(${result} ${${package}_FOUND} PARENT_SCOPE)
  if(NOT ${package}_FOUND)
    set(TCL_LEFT_OUT ${TCL_LEFT_OUT} "${part} (${library} not found: ${debian})" PARENT_SCOPE)
  endif()
endfunction()

set(TCL_HAVE_GTEST OFF)
if(TCL_TESTS AND CMAKE_CROSSCOMPILING)
  # Cross builds compile GoogleTest from Debian's sources (tests/).
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(TCL_HAVE_GTEST ON)
  else()
    list(APPEND TCL_LEFT_OUT "the tests (no GoogleTest sources in /usr/src/googletest: googletest)")
  endif()
elseif(TCL_TESTS)
  tcl_find_optional(GTest GoogleTest TCL_HAVE_GTEST "the tests" libgtest-dev)
endif()

set(TCL_HAVE_BENCHMARK OFF)
if(TCL_BENCH)
  tcl_find_optional(benchmark "Google Benchmark" TCL_HAVE_BENCHMARK "the benchmarks" libbenchmark-dev)
endif()

function(tcl_report_left_out)
  if(TCL_LEFT_OUT)
    list(JOIN TCL_LEFT_OUT "; " parts)
    message(STATUS "Left out: ${parts}")
  endif()
endfunction()
