# What an installation holds beside the programs and libraries (the manual
# pages, the shell completion, the package documents), and the packages CPack
# makes of it: on native Linux `cpack -G DEB` (tabcatlg and tabcatlg-dev), in
# the 64-bit Windows cross build `cpack -G ZIP` (the programs and the texts).

set(TCL_MAN_PAGES tabcatlg.1 tabdict.1 rsctool.1)
set(TCL_MAN_DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
find_program(TCL_GZIP gzip)

# tcl_gzip_file(SOURCE OUTPUT_VARIABLE)
# A rule that compresses SOURCE into the build tree as Debian keeps manual
# pages and changelogs: -n leaves out the name and the time, so the same
# file always makes the same bytes.
function(tcl_gzip_file source out)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${TCL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out} ${copy}.gz PARENT_SCOPE)
endfunction()

if(NOT WIN32)
  if(TCL_GZIP)
    set(TCL_MAN_OUTPUTS "")
    foreach(page ${TCL_MAN_PAGES})
      tcl_gzip_file(${CMAKE_SOURCE_DIR}/man/${page} compressed)
      list(APPEND TCL_MAN_OUTPUTS ${compressed})
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${TCL_MAN_OUTPUTS})
    install(FILES ${TCL_MAN_OUTPUTS} DESTINATION ${TCL_MAN_DESTINATION} COMPONENT programs)
  else()
    # man reads uncompressed pages just as well.
    list(TRANSFORM TCL_MAN_PAGES PREPEND ${CMAKE_SOURCE_DIR}/man/ OUTPUT_VARIABLE TCL_MAN_SOURCES)
    install(FILES ${TCL_MAN_SOURCES} DESTINATION ${TCL_MAN_DESTINATION} COMPONENT programs)
  endif()
  include(${CMAKE_SOURCE_DIR}/completion/completion.cmake)
endif()

set(TCL_PACKAGE_MAINTAINER "tabcatlg maintainers <maintainers@tabcatlg.invalid>"
  CACHE STRING "Maintainer of the Debian packages")
set(CPACK_PACKAGE_NAME tabcatlg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tabcatlg maintainers")
set(CPACK_STRIP_FILES TRUE)

# A cross build would be labelled with the host's architecture, so only
# native Linux builds make Debian packages.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  include(debian)
  include(CPack)
elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  include(windowszip)
  include(CPack)
endif()
