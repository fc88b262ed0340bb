# cmake -DBINARY_DIR=build -DWORK=dir -DMAN_SUFFIX=.gz|'' -DLIBDIR=lib/... -DCHANGELOG=0|1
#       -DBUILD_CONFIG=config [-DMAN=man] -P check_install.cmake
# Installs the build into a fresh prefix and checks that it holds exactly the
# expected files and that tabcatlg works from there, also through a link.
include(${CMAKE_CURRENT_LIST_DIR}/expected_files.cmake)

set(prefix ${WORK}/prefix)
fresh_install(${prefix})

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
if(NOT installed STREQUAL expected_files)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected_files}")
endif()

expect_program_link(${prefix})
expect_usage(${prefix}/bin/tabcatlg)
# Started through a link elsewhere, it still reads the file beside itself.
file(MAKE_DIRECTORY ${WORK}/elsewhere)
file(CREATE_LINK ${prefix}/bin/tabcatlg ${WORK}/elsewhere/tabcatlg SYMBOLIC)
expect_usage(${WORK}/elsewhere/tabcatlg)
expect_readable_page(${prefix}/share/man/man1/tabcatlg.1${MAN_SUFFIX} tabcatlg)

file(REMOVE_RECURSE ${WORK})
