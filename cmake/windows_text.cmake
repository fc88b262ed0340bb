# cmake -DSOURCE=file -DOUTPUT=file.txt [-DGROFF=groff] -P windows_text.cmake
# A text for Windows users: the file as it is, or with GROFF the manual
# page rendered as plain text (no bold or underline by overstriking), with
# CR LF line ends.
if(DEFINED GROFF)
  set(ENV{LC_ALL} C.UTF-8)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou -rLL=78n ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${SOURCE}: groff failed (${status}):\n${warnings}")
  endif()
else()
  file(READ ${SOURCE} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
