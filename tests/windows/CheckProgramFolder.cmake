# Reads the Windows program's folder as the Windows loader meets it: the
# program and every DLL in the folder and its plug-in folders import only
# DLLs that lie at the top of the folder or that every Windows has.
#   cmake -DFOLDER=<program folder> -DOBJDUMP=<objdump> [-DPLUGINS=<a,b>] -P CheckProgramFolder.cmake
# The program itself is a program with windows (GUI subsystem), not a console
# program, and carries an icon. Qt's plug-ins, which no import names, are
# there: the platform plug-in platforms/qwindows.dll always, and each one of
# PLUGINS (paths in the folder, separated by commas or semicolons), the
# plug-ins the build puts there. Prints each file with its size and imports.

cmake_minimum_required(VERSION 3.25)

# Windows' own DLLs that the program, ostridctl, Qt and the compiler's runtime
# use; the api-ms-win-* names are Windows' API sets.
set(system_dlls
  ADVAPI32.DLL AUTHZ.DLL COMDLG32.DLL D3D9.DLL D3D11.DLL DWMAPI.DLL DXGI.DLL GDI32.DLL IMM32.DLL
  KERNEL32.DLL MPR.DLL MSVCRT.DLL NETAPI32.DLL NTDLL.DLL OLE32.DLL OLEAUT32.DLL SETUPAPI.DLL SHCORE.DLL
  SHELL32.DLL SHLWAPI.DLL USER32.DLL USERENV.DLL UXTHEME.DLL VERSION.DLL WINMM.DLL WS2_32.DLL
  WTSAPI32.DLL)

include(${CMAKE_CURRENT_LIST_DIR}/RunTool.cmake)

file(GLOB present RELATIVE ${FOLDER} ${FOLDER}/*.dll)
string(TOUPPER "${present}" present)
file(GLOB_RECURSE files RELATIVE ${FOLDER} ${FOLDER}/*.exe ${FOLDER}/*.dll)
list(SORT files)
set(faults)
set(program_seen FALSE)
foreach(file IN LISTS files)
  run(headers "${OBJDUMP}" -p "${FOLDER}/${file}")
  string(REGEX MATCHALL "\tDLL Name: [^\n]+" names "${headers}")
  list(TRANSFORM names REPLACE "\tDLL Name: " "")
  list(SORT names CASE INSENSITIVE)
  foreach(name IN LISTS names)
    string(TOUPPER "${name}" upper)
    if(NOT upper IN_LIST present AND NOT upper IN_LIST system_dlls AND NOT upper MATCHES "^API-MS-WIN-")
      list(APPEND faults "${file} imports ${name}, which is neither in the folder nor part of Windows")
    endif()
  endforeach()
  file(SIZE "${FOLDER}/${file}" size)
  list(JOIN names ", " shown)
  message(STATUS "${file} (${size} bytes): ${shown}")

  if(file STREQUAL "Ostrid_Timer.exe")
    set(program_seen TRUE)
    if(NOT headers MATCHES "\nSubsystem[ \t]+0+2[ \t]")
      list(APPEND faults "Ostrid_Timer.exe is not a program with windows (GUI subsystem)")
    endif()
    # No resource section at all reads as no icon.
    execute_process(COMMAND "${OBJDUMP}" -s -j .rsrc "${FOLDER}/${file}"
      OUTPUT_VARIABLE resources ERROR_QUIET)
    # An icon group holds the sizes' directory: reserved 0, type 1 (icon),
    # then the count, little-endian: 0000 0100 0600 for six sizes.
    if(NOT resources MATCHES " 00000100 0600")
      list(APPEND faults "Ostrid_Timer.exe carries no icon of six sizes")
    endif()
  endif()
endforeach()
if(NOT program_seen)
  list(APPEND faults "no Ostrid_Timer.exe in ${FOLDER}")
endif()
# Qt loads its plug-ins by name when the program starts: without the platform
# plug-in no window opens, without the style plug-in the windows lose the
# system's look.
string(REPLACE "," ";" plugins "platforms/qwindows.dll;${PLUGINS}")
list(REMOVE_ITEM plugins "")
list(REMOVE_DUPLICATES plugins)
foreach(plugin IN LISTS plugins)
  if(NOT EXISTS "${FOLDER}/${plugin}" OR IS_DIRECTORY "${FOLDER}/${plugin}")
    list(APPEND faults "no ${plugin}, the Qt plug-in the program loads at start")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "The program's folder is not complete:\n  ${shown}")
endif()
