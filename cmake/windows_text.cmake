# Makes a text file for the Windows zip: INPUT as it is, or, with GROFF set,
# the manual page INPUT formatted as plain text (no overstrike, no escape
# sequences); then every line end made CR LF, so that Notepad and `type`
# show it right. Fails on any byte that is not printable ASCII, as a code
# page would show it wrongly.
#   cmake -DINPUT=... -DOUTPUT=... [-DGROFF=...] -P windows_text.cmake
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n ${INPUT}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE warnings
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR warnings)
    message(FATAL_ERROR "groff could not format ${INPUT}: ${warnings}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "^[\n\t -~]*$")
  message(FATAL_ERROR "${INPUT} holds bytes other than printable ASCII")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
