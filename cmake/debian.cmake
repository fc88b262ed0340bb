# `cpack -G DEB`: one package per install component, tabcatlg (component
# programs) and tabcatlg-dev (component development), each with the copyright
# file and the changelog Debian asks of every package.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TCL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tabcatlg)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION database)
# One line of the control file's description each, as Debian wraps them.
# The first line is the synopsis.
string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "data dictionary keeper for dBASE tables"
  "tabcatlg keeps the data dictionary of a CAD product's dBASE interface: the"
  "dBASE III PLUS tables sqltable, sqlcolmn and sqlindex with their NDX indexes"
  "and group files, which let the interface treat dBASE data files as tables."
  "tabdict lists, checks and repairs that dictionary; rsctool compiles and"
  "prints the resource files that hold the programs' messages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tabcatlg-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "libraries of tabcatlg: resource files and dBASE tables"
  "The static libraries that tabcatlg is built on, with their headers, a CMake"
  "package (find_package(tabcatlg), targets tabcatlg::platform,"
  "tabcatlg::support, tabcatlg::rsc and tabcatlg::xbase) and a pkg-config file:"
  "a support library (file names, double-byte-aware strings), a resource file"
  "manager (typed, numbered resources with aliases, message and string lists,"
  "conversion between platforms) and an xBase engine that reads and writes"
  "dBASE III PLUS data files, NDX indexes and group files.")

find_program(TCL_DPKG_SHLIBDEPS dpkg-shlibdeps)
# CPack finds the programs among the files with `file`.
find_program(TCL_FILE_PROGRAM file)
if(TCL_DPKG_SHLIBDEPS AND TCL_FILE_PROGRAM)
  # The libraries the programs really link, with the versions they need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

# The copyright file and the changelog, in each package's documentation
# folder (the changelog compressed, as Debian keeps it), and what lintian is
# told to overlook, with the reason.
set(TCL_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
set(TCL_DEBIAN_DOCUMENTS ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
if(TCL_GZIP)
  tcl_gzip_file(${CMAKE_BINARY_DIR}/debian/changelog.Debian changelog)
  add_custom_target(debian_changelog ALL DEPENDS ${changelog})
  list(APPEND TCL_DEBIAN_DOCUMENTS ${changelog})
else()
  message(STATUS "The Debian packages lack their changelog: gzip not found")
endif()
foreach(component programs development)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${TCL_DEBIAN_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides.in ${CMAKE_BINARY_DIR}/debian/${package} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/debian/${package} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT ${component})
endforeach()
