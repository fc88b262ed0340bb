# bash completion: one script for both programs, installed under each name
# where bash-completion looks for a command's completion when it is first
# needed.
set(TCL_COMPLETION_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
foreach(program tabcatlg tabdict)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/tabcatlg.bash DESTINATION ${TCL_COMPLETION_DESTINATION}
    RENAME ${program} COMPONENT programs)
endforeach()
