# cmake -DMAN=man|-DGROFF=groff -DPAGE=file.1 -DNAME=name [-DEXPECT_WARNING=1] -P check_manpage.cmake
# Renders the page as man would for a terminal and fails on any warning, or
# when the page does not come out under its name.  With EXPECT_WARNING the
# page is one known to be broken, and the warning must be seen.

# A locale that every Debian system has, so that man itself stays quiet.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)

if(DEFINED MAN)
  execute_process(COMMAND ${MAN} --warnings -l -Tutf8 ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
elseif(DEFINED GROFF)
  execute_process(COMMAND ${GROFF} -man -ww -Tutf8 ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
else()
  message(FATAL_ERROR "no renderer given")
endif()

if(EXPECT_WARNING)
  if(NOT warnings MATCHES "warning")
    message(FATAL_ERROR "${PAGE}: rendered without the expected warning:\n${warnings}")
  endif()
  return()
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PAGE}: rendering failed (${status}):\n${warnings}")
endif()
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: rendering warns:\n${warnings}")
endif()
# Bold and underlined text come as overstrikes: a character, a backspace and
# another character.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" plain "${page}")
string(TOUPPER ${NAME} upper)
if(NOT plain MATCHES "^${upper}\\(1\\)")
  message(FATAL_ERROR "${PAGE}: no heading ${upper}(1):\n${plain}")
endif()
if(NOT plain MATCHES "\nNAME\n +${NAME} - ")
  message(FATAL_ERROR "${PAGE}: no NAME section for ${NAME}:\n${plain}")
endif()
foreach(section SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO")
  if(NOT plain MATCHES "\n${section}\n")
    message(FATAL_ERROR "${PAGE}: no section ${section}")
  endif()
endforeach()
