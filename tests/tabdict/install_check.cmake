# Installs the build tree into a scratch prefix: tabdict lies beside
# tabcatlg and works on the dictionary the installed tabcatlg makes.
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed: ${rc}")
endif()
foreach(f tabcatlg tabdict)
  if(NOT EXISTS ${PREFIX}/bin/${f})
    message(FATAL_ERROR "${f} is not installed in ${PREFIX}/bin")
  endif()
endforeach()
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${PREFIX}/bin/tabcatlg -INIT WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed tabcatlg -INIT: status ${rc}")
endif()
execute_process(COMMAND ${PREFIX}/bin/tabdict -C ${work} check
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed tabdict check: status ${rc}, output '${out}', errors '${err}'")
endif()
file(REMOVE_RECURSE ${PREFIX})
