# The layering check, run on a small tree of planted includes: it must fail
# and name exactly the four that break the layering, and none of the sound
# ones beside them.
#   cmake -DCHECKER=<layering.cmake> -DTREE=<planted tree> -P planted.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} "-DPUBLIC=xbase/xbase.h|dictionary/dictionary.h|support/support.h|rsc/rsc.h"
          -P ${CHECKER}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the planted includes passed the check:\n${out}${err}")
endif()
set(expected
    "dictionary/internal.cpp: #include \"xbase/ndx.h\": another folder's internal header"
    "platform/lower.cpp: #include \"support/support.h\": a lower folder (platform) includes a higher one (support)"
    "tabdict/program.cpp: #include \"tool/tool.h\": a program (tabdict) includes another program's header"
    "xbase/beside.cpp: #include \"rsc/rsc.h\": xbase includes rsc, which stands beside it")
string(REGEX MATCHALL "[^\n]*: #include [^\n]*" found "${err}")
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n" found "${found}")
  string(REPLACE ";" "\n" expected "${expected}")
  message(FATAL_ERROR "the check named\n${found}\ninstead of\n${expected}")
endif()
message(STATUS "the four planted includes are named, and only they")
