# The files an installation holds, below its prefix, by install component:
# the programs (tabcatlg and its resource file in lib/tabcatlg, linked from
# bin), the manual pages, the shell completion, the package documents and
# what lintian is told to overlook;
# and the libraries with their headers, CMake package and pkg-config file.
# MAN_SUFFIX tells how the pages are named, LIBDIR where the libraries lie,
# CHANGELOG whether the changelogs were made (they need gzip), BUILD_CONFIG
# the build type in lower case (noconfig for none).
set(expected_programs
  bin/rsctool
  bin/tabcatlg
  bin/tabdict
  lib/tabcatlg/tabcatlg
  lib/tabcatlg/tabcatlg.rsc
  share/bash-completion/completions/tabcatlg
  share/bash-completion/completions/tabdict
  share/doc/tabcatlg/copyright
  share/lintian/overrides/tabcatlg
  share/man/man1/rsctool.1${MAN_SUFFIX}
  share/man/man1/tabcatlg.1${MAN_SUFFIX}
  share/man/man1/tabdict.1${MAN_SUFFIX})
set(expected_development
  include/tabcatlg/platform/platform.h
  include/tabcatlg/rsc/conv/conv.h
  include/tabcatlg/rsc/directory/directory.h
  include/tabcatlg/rsc/rsc.h
  include/tabcatlg/rsc/strlist/strlist.h
  include/tabcatlg/support/support.h
  include/tabcatlg/xbase/expr.h
  include/tabcatlg/xbase/xbase.h
  ${LIBDIR}/cmake/tabcatlg/tabcatlgConfig.cmake
  ${LIBDIR}/cmake/tabcatlg/tabcatlgConfigVersion.cmake
  ${LIBDIR}/cmake/tabcatlg/tabcatlgTargets.cmake
  ${LIBDIR}/cmake/tabcatlg/tabcatlgTargets-${BUILD_CONFIG}.cmake
  ${LIBDIR}/libtabcatlg_platform.a
  ${LIBDIR}/libtabcatlg_rsc.a
  ${LIBDIR}/libtabcatlg_support.a
  ${LIBDIR}/libtabcatlg_xbase.a
  ${LIBDIR}/pkgconfig/tabcatlg.pc
  share/doc/tabcatlg-dev/copyright
  share/lintian/overrides/tabcatlg-dev)
if(CHANGELOG)
  list(APPEND expected_programs share/doc/tabcatlg/changelog.Debian.gz)
  list(APPEND expected_development share/doc/tabcatlg-dev/changelog.Debian.gz)
endif()
set(expected_files ${expected_programs} ${expected_development})
foreach(list expected_programs expected_development expected_files)
  list(SORT ${list})
endforeach()

# The usage text is the program's sign of having found its resource file:
# without the file it prints nothing.  Exit status 255: no command given.
function(expect_usage program)
  execute_process(COMMAND ${program} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 255 OR NOT out MATCHES "^Usage: tabcatlg ")
    message(FATAL_ERROR "${program} without arguments: status ${status}, output:\n${out}${err}")
  endif()
endfunction()

# bin/tabcatlg is a relative link to the program beside its resource file,
# so that the tree works wherever it is unpacked.
function(expect_program_link root)
  set(link ${root}/bin/tabcatlg)
  if(NOT IS_SYMLINK ${link})
    message(FATAL_ERROR "${link} is no link")
  endif()
  file(READ_SYMLINK ${link} target)
  if(NOT target STREQUAL "../lib/tabcatlg/tabcatlg")
    message(FATAL_ERROR "${link} leads to '${target}', not to ../lib/tabcatlg/tabcatlg")
  endif()
endfunction()

# A manual page installed compressed still opens in man.
function(expect_readable_page page name)
  if(NOT DEFINED MAN)
    return()
  endif()
  set(ENV{LC_ALL} C.UTF-8)
  execute_process(COMMAND ${MAN} -l -Tutf8 ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" out "${out}")
  string(TOUPPER ${name} upper)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${upper}\\(1\\)")
    message(FATAL_ERROR "${page} does not open in man (${status}):\n${err}")
  endif()
endfunction()

# Installs the build at BINARY_DIR into `prefix` below a fresh WORK.
function(fresh_install prefix)
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
  endif()
endfunction()
