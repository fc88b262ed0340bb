# cmake -DBINARY_DIR=build -DCPACK=cpack -DDPKG_DEB=dpkg-deb -DVERSION=x.y -DWORK=dir
#       -DMAN_SUFFIX=.gz|'' -DLIBDIR=lib/... -DCHANGELOG=0|1 -DBUILD_CONFIG=config
#       [-DMAN=man] [-DLINTIAN=lintian] -P check_package.cmake
# Makes the Debian packages of the build into a fresh directory: tabcatlg
# with the programs and tabcatlg-dev with the libraries.  Checks their file
# lists and control fields, runs tabcatlg from the unpacked files and, with
# LINTIAN, has lintian find nothing to report beyond its notes.
include(${CMAKE_CURRENT_LIST_DIR}/expected_files.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CPACK} -G DEB --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK}
  WORKING_DIRECTORY ${BINARY_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${out}")
endif()
file(GLOB packages RELATIVE ${WORK} ${WORK}/*.deb)
list(SORT packages)
if(NOT packages MATCHES "^tabcatlg-dev_${VERSION}-1_[a-z0-9]+\\.deb;tabcatlg_${VERSION}-1_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "cpack made: ${packages}")
endif()
list(GET packages 0 dev_package)
list(GET packages 1 program_package)

function(field package name out)
  execute_process(COMMAND ${DPKG_DEB} -f ${WORK}/${package} ${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${package} ${name} failed (${status})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The package holds exactly `files` below /usr, each directory that leads to
# them, and nothing else; its name, version and section are as given.
function(expect_package package name section files)
  set(expected ./usr/)
  foreach(f ${files})
    list(APPEND expected ./usr/${f})
    get_filename_component(dir ${f} DIRECTORY)
    while(dir)
      list(APPEND expected ./usr/${dir}/)
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES expected)
  list(SORT expected)

  execute_process(COMMAND ${DPKG_DEB} -c ${WORK}/${package}
    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c ${package} failed (${status}): ${err}")
  endif()
  # Each line: mode, owner, size, date, time, name and, for a link, " -> "
  # and its target; no name holds a blank.
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(held "")
  foreach(line ${lines})
    string(REGEX REPLACE " -> .*$" "" line "${line}")
    string(REGEX REPLACE "^.* " "" entry "${line}")
    if(NOT entry STREQUAL "./")
      list(APPEND held ${entry})
    endif()
  endforeach()
  list(SORT held)
  if(NOT held STREQUAL expected)
    message(FATAL_ERROR "${package} holds:\n${listing}\nexpected: ${expected}")
  endif()

  foreach(expected "Package=${name}" "Version=${VERSION}-1" "Section=${section}")
    string(REGEX MATCH "^[^=]+" name_of_field "${expected}")
    field(${package} ${name_of_field} value)
    if(NOT expected STREQUAL "${name_of_field}=${value}")
      message(FATAL_ERROR "${package}: ${name_of_field}: '${value}', expected ${expected}")
    endif()
  endforeach()
  field(${package} Maintainer value)
  if(value STREQUAL "")
    message(FATAL_ERROR "${package}: no Maintainer")
  endif()
endfunction()

expect_package(${program_package} tabcatlg database "${expected_programs}")
expect_package(${dev_package} tabcatlg-dev libdevel "${expected_development}")
# Every program links the C library, so it must be among the dependencies.
field(${program_package} Depends depends)
if(NOT depends MATCHES "(^|, )libc6( |,|$)")
  message(FATAL_ERROR "Depends: '${depends}'")
endif()

# Unpacked, the programs work from their directory.
execute_process(COMMAND ${DPKG_DEB} -x ${WORK}/${program_package} ${WORK}/root RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${status})")
endif()
expect_program_link(${WORK}/root/usr)
expect_usage(${WORK}/root/usr/bin/tabcatlg)
execute_process(COMMAND ${WORK}/root/usr/bin/rsctool list ${WORK}/root/usr/lib/tabcatlg/tabcatlg.rsc
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "\n# resource str# 1 size [0-9]+\n")
  message(FATAL_ERROR "rsctool list of the packaged tabcatlg.rsc (${status}):\n${out}${err}")
endif()
foreach(name tabcatlg tabdict rsctool)
  expect_readable_page(${WORK}/root/usr/share/man/man1/${name}.1${MAN_SUFFIX} ${name})
endforeach()

# lintian's errors and warnings, one line each ("E: package: tag ...");
# its informational notes and its pedantic hints do not count.
if(DEFINED LINTIAN)
  foreach(package ${program_package} ${dev_package})
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${WORK}/${package}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${out}")
    if(NOT status EQUAL 0 OR complaints)
      message(FATAL_ERROR "lintian on ${package} (${status}):\n${out}${err}")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE ${WORK})
