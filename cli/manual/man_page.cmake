# Writes murl's manual page from its --help and --version with help2man.
#   cmake -DHELP2MAN=<help2man> -DMURL=<murl> -DOUT=<murl.1> -P man_page.cmake
#
# help2man makes sections of the headings it knows (Options, Environment,
# Examples) and subsections of the others; the commands and the exit
# statuses are sections of a manual page of their own, so their headings
# are raised here.
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section 1
          --name "send messages to local agents and look after their perches"
          --output "${OUT}.tmp" "${MURL}"
  RESULT_VARIABLE status
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "help2man failed (${status}): ${err}")
endif()
file(READ "${OUT}.tmp" page)
file(REMOVE "${OUT}.tmp")
string(REPLACE ".SS \"Commands:\"" ".SH COMMANDS" page "${page}")
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE "${OUT}" "${page}")
