# `cpack -G ZIP` of the 64-bit Windows build: one folder holding the three
# programs, tabcatlg.rsc beside tabcatlg.exe, and README.txt and the manual
# pages as text (rendered by the build host's groff), all with CR LF line
# ends.  The libraries stay out: they are for cmake --install.

find_program(TCL_GROFF groff)
set(TCL_WINDOWS_TEXTS ${CMAKE_BINARY_DIR}/texts/README.txt)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/texts/README.txt
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/README.md -DOUTPUT=${CMAKE_BINARY_DIR}/texts/README.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
  COMMENT "Writing README.txt for Windows"
  VERBATIM)
if(TCL_GROFF)
  foreach(page ${TCL_MAN_PAGES})
    string(REPLACE ".1" ".txt" text ${page})
    set(output ${CMAKE_BINARY_DIR}/texts/${text})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/man/${page} -DOUTPUT=${output}
              -DGROFF=${TCL_GROFF} -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake
      COMMENT "Rendering the manual page ${page} as text for Windows"
      VERBATIM)
    list(APPEND TCL_WINDOWS_TEXTS ${output})
  endforeach()
else()
  message(STATUS "The Windows zip leaves out the manual pages: groff not found (groff-base)")
endif()
add_custom_target(windows_texts ALL DEPENDS ${TCL_WINDOWS_TEXTS})
install(FILES ${TCL_WINDOWS_TEXTS} DESTINATION . COMPONENT programs)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_PACKAGE_FILE_NAME tabcatlg-${PROJECT_VERSION}-win64)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
