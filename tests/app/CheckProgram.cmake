# Checks how the built program finds and binds its library.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -DCHECK=linking -P CheckProgram.cmake
#   cmake -DPROGRAM=<file> -DWORK=<empty dir> -DCHECK=start-without-library -P CheckProgram.cmake
#   cmake -DPROGRAM=<file> -DVERSION=<version> -DCHECK=version -P CheckProgram.cmake

if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program at '${PROGRAM}'")
endif()

if(CHECK STREQUAL "linking")
  execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} failed on ${PROGRAM}")
  endif()
  # By its SONAME, the name that stays while the library's functions do.
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libOstridProgrammer\\.so\\.1\\]")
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
  # With the library installed into the loader's own folders (the Debian
  # package), the copy finds it there and nothing is shown.
  execute_process(COMMAND ldconfig -p OUTPUT_VARIABLE cache ERROR_QUIET)
  if(cache MATCHES "libOstridProgrammer\\.so\\.1 ")
    message(STATUS "skipped: libOstridProgrammer.so.1 is installed for the whole machine")
    return()
  endif()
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
elseif(CHECK STREQUAL "version")
  # Answered and done before the program looks for a display.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
      --unset=QT_QPA_PLATFORM "${PROGRAM}" --version
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "Ostrid_Timer ${VERSION}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "--version ended with ${result}, printed '${out}', and on errors '${err}'")
  endif()
  message(STATUS "${out}")
else()
  message(FATAL_ERROR "CHECK must be 'linking', 'start-without-library' or 'version', got '${CHECK}'")
endif()
