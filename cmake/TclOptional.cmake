# The parts that need libraries beyond a compiler, CMake and Ninja: the
# tests (GoogleTest) and the benchmarks (Google Benchmark).  Each is built
# when its library is found; tcl_report_left_out() ends the configure step
# with what was left out and the Debian package that brings it.
set(TCL_LEFT_OUT "")

set(TCL_HAVE_GTEST OFF)
if(TCL_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Cross builds compile GoogleTest from Debian's sources (tests/).
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
      set(TCL_HAVE_GTEST ON)
    else()
      list(APPEND TCL_LEFT_OUT "the tests (no GoogleTest sources in /usr/src/googletest: googletest)")
    endif()
  else()
    find_package(GTest QUIET)
    if(GTest_FOUND)
      set(TCL_HAVE_GTEST ON)
    else()
      list(APPEND TCL_LEFT_OUT "the tests (GoogleTest not found: libgtest-dev)")
    endif()
  endif()
endif()

set(TCL_HAVE_BENCHMARK OFF)
if(TCL_BENCH)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(TCL_HAVE_BENCHMARK ON)
  else()
    list(APPEND TCL_LEFT_OUT "the benchmarks (Google Benchmark not found: libbenchmark-dev)")
  endif()
endif()

function(tcl_report_left_out)
  if(TCL_LEFT_OUT)
    list(JOIN TCL_LEFT_OUT "; " parts)
    message(STATUS "Left out: ${parts}")
  endif()
endfunction()
