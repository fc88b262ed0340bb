# cmake -DBINARY_DIR=build -DCPACK=cpack -DDPKG_DEB=dpkg-deb -DVERSION=x.y -DWORK=dir
#       -DMAN_SUFFIX=.gz|'' [-DMAN=man] -P check_package.cmake
# Makes the Debian package of the build into a fresh directory, checks its
# file list and its control fields, and runs tabcatlg from the unpacked files.
include(${CMAKE_CURRENT_LIST_DIR}/expected_files.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CPACK} -G DEB --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK}
  WORKING_DIRECTORY ${BINARY_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${out}")
endif()
file(GLOB packages ${WORK}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${packages}")
endif()

# Files below /usr, and each directory that leads to them.
set(expected "")
foreach(f ${expected_files})
  list(APPEND expected ./usr/${f})
  get_filename_component(dir ${f} DIRECTORY)
  while(dir)
    list(APPEND expected ./usr/${dir}/)
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
list(APPEND expected ./usr/)
list(REMOVE_DUPLICATES expected)
list(SORT expected)

execute_process(COMMAND ${DPKG_DEB} -c ${packages}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed (${status}): ${err}")
endif()
# Each line: mode, owner, size, date, time, name; no name holds a blank.
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(held "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(NOT name STREQUAL "./")
    list(APPEND held ${name})
  endif()
endforeach()
list(SORT held)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "the package holds:\n${listing}\nexpected: ${expected}")
endif()

function(field name out)
  execute_process(COMMAND ${DPKG_DEB} -f ${packages} ${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${name} failed (${status})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Depends depends)
field(Maintainer maintainer)
field(Section section)
if(NOT package STREQUAL "tabcatlg")
  message(FATAL_ERROR "Package: '${package}'")
endif()
if(NOT version MATCHES "^${VERSION}(-[0-9]+)?$")
  message(FATAL_ERROR "Version: '${version}', the project is ${VERSION}")
endif()
# Every program links the C library, so it must be among the dependencies.
if(NOT depends MATCHES "(^|, )libc6( |,|$)")
  message(FATAL_ERROR "Depends: '${depends}'")
endif()
if(maintainer STREQUAL "" OR section STREQUAL "")
  message(FATAL_ERROR "Maintainer: '${maintainer}', Section: '${section}'")
endif()

# Unpacked, the programs work from their directory.
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${WORK}/root RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${status})")
endif()
expect_usage(${WORK}/root/usr/bin/tabcatlg)
execute_process(COMMAND ${WORK}/root/usr/bin/rsctool list ${WORK}/root/usr/bin/tabcatlg.rsc
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "\n# resource str# 1 size [0-9]+\n")
  message(FATAL_ERROR "rsctool list of the packaged tabcatlg.rsc (${status}):\n${out}${err}")
endif()
foreach(name tabcatlg tabdict rsctool)
  expect_readable_page(${WORK}/root/usr/share/man/man1/${name}.1${MAN_SUFFIX} ${name})
endforeach()

file(REMOVE_RECURSE ${WORK})
