# Runs a command and checks the status it ends with (a number, or what a crash gives):
# `output` and `errors` then hold what it printed. The example and binding tests share it.
function(run name expected_status)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "${name} ended with ${status}, not ${expected_status}: ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
  set(errors "${err}" PARENT_SCOPE)
endfunction()
