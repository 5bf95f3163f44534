# Runs the suite executable once against a kiv home that does not exist yet
# and requires every case to pass.
#   cmake -DSUITE=<exe> [-DEMULATOR=<runner>] -DHOME_DIR=<dir> -P suite_fresh_home.cmake
file(REMOVE_RECURSE "${HOME_DIR}")
set(ENV{KIV_HOME} "${HOME_DIR}/kiv")
execute_process(
  COMMAND ${EMULATOR} "${SUITE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 300)
message("${out}")
file(REMOVE_RECURSE "${HOME_DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "suite exited with ${status}\n${err}")
endif()
if(NOT out MATCHES "test result: ok\\. 13 passed; 0 failed")
  message(FATAL_ERROR "suite did not report 13 passed cases")
endif()
