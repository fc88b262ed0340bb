# tcl_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [STRESS filter])
# One GoogleTest executable, its cases registered with CTest.  Discovery runs
# before the tests rather than at build time, so a cross build never runs the
# test program while building.  The cases the GoogleTest filter STRESS selects
# (long sweeps of kills, faults, full disks and concurrent processes) carry
# the label stress, which the emulated configurations leave out.
function(tcl_add_gtest name)
  cmake_parse_arguments(T "" "STRESS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TCL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    TCL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(discovery
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60)
  if(T_STRESS)
    gtest_discover_tests(${name} ${discovery} TEST_FILTER "-${T_STRESS}" PROPERTIES TIMEOUT 600)
    gtest_discover_tests(${name} ${discovery} TEST_FILTER "${T_STRESS}" PROPERTIES TIMEOUT 600 LABELS stress)
  else()
    gtest_discover_tests(${name} ${discovery} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
