# Manual pages and the Debian package.
#
# The programs install themselves to bin (their own folders say so), with
# tabcatlg.rsc beside tabcatlg, where the program looks for it.  This file
# adds the manual pages under share/man/man1 and, on native Linux builds,
# the CPack settings of `cpack -G DEB`.

set(TCL_MAN_PAGES tabcatlg.1 tabdict.1 rsctool.1)
set(TCL_MAN_DESTINATION share/man/man1)

# Windows has no man; its builds install the programs alone.
if(NOT WIN32)
  find_program(TCL_GZIP gzip)
  if(TCL_GZIP)
    # Debian keeps manual pages compressed; -n leaves out the name and the
    # time, so the same page always makes the same bytes.
    set(TCL_MAN_OUTPUTS "")
    foreach(page ${TCL_MAN_PAGES})
      set(source ${CMAKE_SOURCE_DIR}/man/${page})
      set(copy ${CMAKE_BINARY_DIR}/man/${page})
      add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${TCL_GZIP} -9nf ${copy}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
      list(APPEND TCL_MAN_OUTPUTS ${copy}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${TCL_MAN_OUTPUTS})
    install(FILES ${TCL_MAN_OUTPUTS} DESTINATION ${TCL_MAN_DESTINATION})
  else()
    # man reads uncompressed pages just as well.
    list(TRANSFORM TCL_MAN_PAGES PREPEND ${CMAKE_SOURCE_DIR}/man/ OUTPUT_VARIABLE TCL_MAN_SOURCES)
    install(FILES ${TCL_MAN_SOURCES} DESTINATION ${TCL_MAN_DESTINATION})
  endif()
endif()

# A cross build would be labelled with the host's architecture, so only
# native Linux builds are packaged.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(TCL_PACKAGE_MAINTAINER "tabcatlg maintainers <maintainers@tabcatlg.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

  set(CPACK_PACKAGE_NAME tabcatlg)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "tabcatlg maintainers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data dictionary keeper for dBASE tables")
  # One line of the control file's description each, as Debian wraps them.
  string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "tabcatlg keeps the data dictionary of a CAD product's dBASE interface: the"
    "dBASE III PLUS tables sqltable, sqlcolmn and sqlindex with their NDX indexes"
    "and group files, which let the interface treat dBASE data files as tables."
    "tabdict lists, checks and repairs that dictionary; rsctool compiles and"
    "prints the resource files that hold the programs' messages.")
  set(CPACK_GENERATOR DEB)
  # The programs live in /usr/bin, tabcatlg.rsc beside tabcatlg.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES TRUE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TCL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  find_program(TCL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  # CPack finds the programs among the files with `file`.
  find_program(TCL_FILE_PROGRAM file)
  if(TCL_DPKG_SHLIBDEPS AND TCL_FILE_PROGRAM)
    # The libraries the programs really link, with the versions they need.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
  include(CPack)
endif()
