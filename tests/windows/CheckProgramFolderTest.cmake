# The program-folder check against made-up folders: a stand-in program with
# windows and an icon, and a stand-in DLL at the plug-ins' places. Complete,
# the folder passes; without a plug-in that the program needs, it fails,
# naming that plug-in.
#   cmake -DCHECK=<CheckProgramFolder.cmake> -DPROGRAM=<exe> -DPLUGIN=<dll>
#     -DOBJDUMP=<objdump> -DWORK=<scratch folder> -P CheckProgramFolderTest.cmake
cmake_minimum_required(VERSION 3.25)

set(platform platforms/qwindows.dll)
set(style styles/qwindowsvistastyle.dll)
set(failures)

# expect(<name> <plug-ins the build ships> <missing plug-in or "none"> <plug-ins in the folder>...)
function(expect name shipped missing)
  set(folder ${WORK}/${name})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${PROGRAM} ${folder}/Ostrid_Timer.exe)
  foreach(plugin IN LISTS ARGN)
    cmake_path(GET plugin PARENT_PATH plugin_dir)
    file(MAKE_DIRECTORY ${folder}/${plugin_dir})
    file(COPY_FILE ${PLUGIN} ${folder}/${plugin})
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOBJDUMP=${OBJDUMP} -DPLUGINS=${shipped} -P ${CHECK}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(missing STREQUAL "none" AND failed)
    list(APPEND failures "${name}: the check refused a complete folder:\n${output}")
  elseif(NOT missing STREQUAL "none" AND NOT failed)
    list(APPEND failures "${name}: the check passed a folder without ${missing}")
  elseif(NOT missing STREQUAL "none" AND NOT output MATCHES "no ${missing}, the Qt plug-in")
    list(APPEND failures "${name}: the check did not name ${missing}:\n${output}")
  else()
    message(STATUS "${name}: as expected")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

expect(complete "${platform},${style}" none ${platform} ${style})
expect(no-platform-plug-in "${platform},${style}" ${platform} ${style})
expect(no-style-plug-in "${platform},${style}" ${style} ${platform})
# The platform plug-in is needed whatever the build says it ships; a style
# plug-in only where the build ships one.
expect(platform-plug-in-unlisted "" ${platform} ${style})
expect(no-style-shipped "${platform}" none ${platform})

if(failures)
  list(JOIN failures "\n" shown)
  message(FATAL_ERROR "${shown}")
endif()
