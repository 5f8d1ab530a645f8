# Checks how the built program finds and binds its library.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -DCHECK=linking -P CheckProgram.cmake
#   cmake -DPROGRAM=<file> -DWORK=<empty dir> -DCHECK=start-without-library -P CheckProgram.cmake

if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program at '${PROGRAM}'")
endif()

if(CHECK STREQUAL "linking")
  execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} failed on ${PROGRAM}")
  endif()
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libOstridProgrammer\\.so\\]")
    message(FATAL_ERROR "the program does not load libOstridProgrammer at start:\n${dynamic}")
  endif()
  # Its own folder only: never the current directory or a build path.
  if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN\\]")
    message(FATAL_ERROR "the program does not look for its library in its own folder:\n${dynamic}")
  endif()
  if(NOT dynamic MATCHES "BIND_NOW" AND NOT dynamic MATCHES "Flags:[^\n]* NOW")
    message(FATAL_ERROR "the program's imports are not bound at load:\n${dynamic}")
  endif()
  message(STATUS "loads libOstridProgrammer from \$ORIGIN, bound at load")
elseif(CHECK STREQUAL "start-without-library")
  # A copy of the program alone in a folder, started from a folder that does
  # hold the library: the loader must refuse it before any window opens.
  get_filename_component(build_folder "${PROGRAM}" DIRECTORY)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/alone")
  file(COPY "${PROGRAM}" DESTINATION "${WORK}/alone")
  get_filename_component(name "${PROGRAM}" NAME)
  execute_process(COMMAND "${WORK}/alone/${name}" WORKING_DIRECTORY "${build_folder}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(result EQUAL 0)
    message(FATAL_ERROR "the program started without its library")
  endif()
  if(NOT err MATCHES "libOstridProgrammer")
    message(FATAL_ERROR "the start did not fail on the missing library (${result}):\n${err}")
  endif()
  message(STATUS "refused to start without its library")
else()
  message(FATAL_ERROR "CHECK must be 'linking' or 'start-without-library', got '${CHECK}'")
endif()
