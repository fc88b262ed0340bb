# Installs the build tree into a scratch prefix and runs tabcatlg from there:
# tabdict, rsctool and a link to tabcatlg must lie in bin, the program must
# find its messages beside itself, and tabdict must work
# on the dictionary the installed tabcatlg makes.
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed: ${rc}")
endif()
foreach(f bin/tabcatlg lib/tabcatlg/tabcatlg.rsc bin/tabdict bin/rsctool)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "${f} is not installed in ${PREFIX}")
  endif()
endforeach()
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${PREFIX}/bin/tabcatlg -INIT WORKING_DIRECTORY ${work}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT EXISTS ${work}/SQLINDEX.DBF)
  message(FATAL_ERROR "installed tabcatlg -INIT: status ${rc}, output '${out}'")
endif()
# A second INIT reports, with a text read from the installed resource file.
execute_process(COMMAND ${PREFIX}/bin/tabcatlg -INIT WORKING_DIRECTORY ${work}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "sqlindex\n$" OR out STREQUAL "\n : sqlindex\n")
  message(FATAL_ERROR "installed tabcatlg gave no message: status ${rc}, output '${out}'")
endif()
execute_process(COMMAND ${PREFIX}/bin/tabdict -C ${work} check
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed tabdict check: status ${rc}, output '${out}', errors '${err}'")
endif()
file(REMOVE_RECURSE ${PREFIX})
