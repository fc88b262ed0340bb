# cmake -DSOURCE_DIR=src -P check_readme_packages.cmake
# The README's table of Debian packages names exactly those that .ci/run
# installs, each once.
file(READ ${SOURCE_DIR}/.ci/run run)
# The apt-get install command, with its continued lines.
if(NOT run MATCHES "apt-get install ([^\n]*\\\\\n)*[^\n]*")
  message(FATAL_ERROR ".ci/run installs nothing with apt-get install")
endif()
string(REGEX REPLACE "[\\\\\n ]+" ";" words "${CMAKE_MATCH_0}")
list(FILTER words EXCLUDE REGEX "^(apt-get|install|-.*|)$")
list(SORT words)

file(STRINGS ${SOURCE_DIR}/README.md lines)
set(listed "")
set(in_table OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\| what needs them \\| packages \\|")
    set(in_table ON)
  elseif(in_table AND NOT line MATCHES "^\\|")
    break()
  elseif(in_table AND line MATCHES "^\\|[^|]*\\|(.*)\\|$")
    # The packages' column: every name in backticks.
    string(REGEX MATCHALL "`[^`]+`" names "${CMAKE_MATCH_1}")
    list(TRANSFORM names REPLACE "`" "")
    list(APPEND listed ${names})
  endif()
endforeach()
list(SORT listed)
if(NOT listed STREQUAL words)
  message(FATAL_ERROR "README.md lists: ${listed}\n.ci/run installs: ${words}")
endif()
