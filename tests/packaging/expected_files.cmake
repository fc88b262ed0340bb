# The files an installation holds, below its prefix: the programs with the
# resource file of tabcatlg beside it, and the manual pages.  MAN_SUFFIX
# tells how the pages are named.
set(expected_files
  bin/rsctool
  bin/tabcatlg
  bin/tabcatlg.rsc
  bin/tabdict
  share/man/man1/rsctool.1${MAN_SUFFIX}
  share/man/man1/tabcatlg.1${MAN_SUFFIX}
  share/man/man1/tabdict.1${MAN_SUFFIX})
list(SORT expected_files)

# The usage text is the program's sign of having found its resource file:
# without the file it prints nothing.  Exit status 255: no command given.
function(expect_usage program)
  execute_process(COMMAND ${program} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 255 OR NOT out MATCHES "^Usage: tabcatlg ")
    message(FATAL_ERROR "${program} without arguments: status ${status}, output:\n${out}${err}")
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
