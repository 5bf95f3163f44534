# Installs the project into a fresh prefix and checks what murl brings: the
# command, a manual page with its sections, and the shell completions.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<dir> -P murl_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${err}")
endif()

set(failures "")
foreach(file bin/murl share/man/man1/murl.1 share/bash-completion/completions/murl
             share/zsh/vendor-completions/_murl)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND failures "not installed: ${file}\n")
  endif()
endforeach()

if(EXISTS "${PREFIX}/share/man/man1/murl.1")
  file(READ "${PREFIX}/share/man/man1/murl.1" page)
  foreach(part ".TH MURL \"1\"" ".SH SYNOPSIS" ".SH COMMANDS" ".SH ENVIRONMENT"
               ".SH \"EXIT STATUS\"" ".SH EXAMPLES" "XDG_DATA_HOME" "NO_COLOR" "\n141\n"
               "\ndoctor\n" "murl send" ".SH \"COMMAND OPTIONS\"" ".SS \"murl ring\"" "--verbatim"
               ".SH OUTPUT" ".SH FILES" "spool.db" "MURL")
    string(FIND "${page}" "${part}" at)
    if(at EQUAL -1)
      string(APPEND failures "the manual page lacks: ${part}\n")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
