# cmake -DBINARY_DIR=build -DSOURCE_DIR=src -DLIBDIR=lib/... -DWORK=dir -DCMAKE_GENERATOR=Ninja
#       -DCXX=c++ [-DPKG_CONFIG=pkg-config -DMAKE=make] -P check_consumer.cmake
# Installs the build into a fresh prefix and builds examples/consumer on the
# installed libraries alone: through the CMake package and, with
# PKG_CONFIG and MAKE, through the pkg-config file.  Each program must list
# the installed tabcatlg.rsc and the sample table.
include(${CMAKE_CURRENT_LIST_DIR}/expected_files.cmake)

set(prefix ${WORK}/prefix)
fresh_install(${prefix})
set(example ${SOURCE_DIR}/examples/consumer)

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${out}")
  endif()
endfunction()

# What the consumer prints for the resource file and the sample table.
set(rsc ${prefix}/lib/tabcatlg/tabcatlg.rsc)
set(table ${SOURCE_DIR}/examples/parts.dbf)
function(expect_listing program)
  execute_process(COMMAND ${program} ${rsc} ${table}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(want "^${rsc}: 1 resource types\n  str#  1 resources\n${table}: 6 rows, 7 fields\n"
           "  PARTNO     C   8 0\n  DESCR      C  30 0\n(.*\n)?    P-1001 \\| Hex bolt M8x40 \\|")
  string(JOIN "" want ${want})
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "${want}")
    message(FATAL_ERROR "${program} (${status}):\n${out}${err}")
  endif()
  set(listing "${out}" PARENT_SCOPE)
endfunction()

run("configuring the consumer" ${CMAKE_COMMAND} -S ${example} -B ${WORK}/cmake-build -G ${CMAKE_GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
# The package found must be the one just installed.
file(STRINGS ${WORK}/cmake-build/CMakeCache.txt found REGEX "^tabcatlg_DIR:")
if(NOT found STREQUAL "tabcatlg_DIR:PATH=${prefix}/${LIBDIR}/cmake/tabcatlg")
  message(FATAL_ERROR "the consumer found ${found}, not the package in ${prefix}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK}/cmake-build)
expect_listing(${WORK}/cmake-build/consumer)
set(cmake_listing "${listing}")

if(DEFINED PKG_CONFIG)
  file(MAKE_DIRECTORY ${WORK}/make-build)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    ${MAKE} -f ${example}/Makefile PKG_CONFIG=${PKG_CONFIG} CXX=${CXX}
    WORKING_DIRECTORY ${WORK}/make-build RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "-I${prefix}/")
    message(FATAL_ERROR "make with pkg-config (${status}):\n${out}")
  endif()
  expect_listing(${WORK}/make-build/consumer)
  if(NOT listing STREQUAL cmake_listing)
    message(FATAL_ERROR "built with pkg-config, the consumer lists:\n${listing}\nbuilt with CMake:\n${cmake_listing}")
  endif()
endif()

file(REMOVE_RECURSE ${WORK})
