# run(<out> <command> [<arg>...]): runs a tool in script mode, its standard
# output into <out>; a failing tool ends the check with its error output.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()
