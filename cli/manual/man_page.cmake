# Writes murl's manual page from its --help and --version with help2man.
#   cmake -DHELP2MAN=<help2man> -DMURL=<murl> -DSECTIONS=<sections.roff> -DOUT=<murl.1>
#         -P man_page.cmake
#
# help2man makes sections of the headings it knows (Options, Environment,
# Examples) and subsections of the others; the commands and the exit
# statuses are sections of a manual page of their own, so their headings
# are raised here. Each command's own help becomes a subsection of COMMAND
# OPTIONS, and the hand-written OUTPUT and FILES sections are added, so the
# page documents every option without a second copy of the help.
execute_process(COMMAND "${MURL}" --help OUTPUT_VARIABLE main_help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "murl --help failed (${status})")
endif()
# The commands are the lower-case words the main help indents under
# "Commands:".
string(REGEX MATCH "\nCommands:\n(  [a-z][^\n]*\n)+" listed "${main_help}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${listed}")

set(include_text "[COMMAND OPTIONS]\n")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND "${MURL}" ${command} --help OUTPUT_VARIABLE help)
  # Shown as written: roff's escape character doubled, and a line that
  # begins with a dot or a quote kept from being read as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include_text ".SS \"murl ${command}\"\n.nf\n${help}\n.fi\n")
endforeach()
file(READ "${SECTIONS}" sections)
string(APPEND include_text "${sections}")
file(WRITE "${OUT}.include" "${include_text}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section 1
          --name "send messages to local agents and look after their perches"
          --include "${OUT}.include" --output "${OUT}.tmp" "${MURL}"
  RESULT_VARIABLE status
  ERROR_VARIABLE err)
file(REMOVE "${OUT}.include")
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "help2man failed (${status}): ${err}")
endif()
file(READ "${OUT}.tmp" page)
file(REMOVE "${OUT}.tmp")
string(REPLACE ".SS \"Commands:\"" ".SH COMMANDS" page "${page}")
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE "${OUT}" "${page}")
