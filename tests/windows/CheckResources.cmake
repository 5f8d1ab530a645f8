# Reads a built Windows file's resources back, as its properties and Windows'
# loader see them, without running it: the version resource decompiled by the
# cross toolchain's windres, and the embedded manifest's text from the file.
#   cmake -DFILE=<exe or dll> -DWINDRES=<windres> -DVERSION=<x.y.z>
#         -DVALUES=<Key=Value|...> [-DMANIFEST=<kind>] -P CheckResources.cmake
# The fixed file and product versions must both be VERSION padded to four
# numbers; each Key=Value is a text of the version resource. MANIFEST names
# the manifest the file must embed ("program": ours, "installer": the one
# NSIS writes); without it the file must embed none.
foreach(variable FILE WINDRES VERSION VALUES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckResources.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "no file ${FILE}")
endif()

# expect(<what> <shown> <wanted>): one check, reported; the script fails at
# its end if any did.
function(expect what shown wanted)
  if("${shown}" STREQUAL "${wanted}")
    message(STATUS "ok: ${what}: ${shown}")
  else()
    message(STATUS "FAIL: ${what} is \"${shown}\", expected \"${wanted}\"")
    set_property(GLOBAL APPEND PROPERTY failed "${what}")
  endif()
endfunction()

execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${FILE}
  OUTPUT_VARIABLE script ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read ${FILE}: ${errors}")
endif()
cmake_path(GET FILE FILENAME name)

# " FILEVERSION 1, 0, 1, 0": the numbers Explorer shows as the file version.
string(REPLACE "." ", " numbers "${VERSION}")
string(REGEX MATCHALL "\\." dots "${VERSION}")
list(LENGTH dots dot_count)
while(dot_count LESS 3)
  string(APPEND numbers ", 0")
  math(EXPR dot_count "${dot_count} + 1")
endwhile()
foreach(fixed FILEVERSION PRODUCTVERSION)
  set(shown "(none)")
  if(script MATCHES "\n ${fixed} ([0-9, ]+)\n")
    set(shown "${CMAKE_MATCH_1}")
  endif()
  expect("${name} ${fixed}" "${shown}" "${numbers}")
endforeach()

string(REPLACE "|" ";" VALUES "${VALUES}")
foreach(pair IN LISTS VALUES)
  string(FIND "${pair}" "=" equals)
  string(SUBSTRING "${pair}" 0 ${equals} key)
  math(EXPR start "${equals} + 1")
  string(SUBSTRING "${pair}" ${start} -1 wanted)
  set(shown "(none)")
  if(script MATCHES "VALUE \"${key}\", \"([^\"]*)\"")
    set(shown "${CMAKE_MATCH_1}")
  endif()
  expect("${name} ${key}" "${shown}" "${wanted}")
endforeach()

# The manifest is resource 1 of type 24, kept as the text it was written as.
string(FIND "${script}" "1 24 /* RT_MANIFEST */" at)
if(NOT DEFINED MANIFEST)
  expect("${name}'s manifest resource" "${at}" "-1")
else()
  if(at EQUAL -1)
    expect("${name}'s manifest resource" "none" "resource 1 of type 24")
  endif()
  file(STRINGS ${FILE} lines)
  string(JOIN "\n" text ${lines})
  set(windows_10 "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
  set(windows_8_1 "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>")
  set(windows_8 "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>")
  set(windows_7 "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>")
  if(MANIFEST STREQUAL "program")
    set(wanted
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>"
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>"
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
      "${windows_7}" "${windows_8}" "${windows_8_1}" "${windows_10}")
  elseif(MANIFEST STREQUAL "installer")
    set(wanted
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"
      "<requestedExecutionLevel level=\"requireAdministrator\""
      "${windows_7}" "${windows_8}" "${windows_8_1}" "${windows_10}")
  else()
    message(FATAL_ERROR "MANIFEST is program or installer, not ${MANIFEST}")
  endif()
  foreach(entry IN LISTS wanted)
    string(FIND "${text}" "${entry}" found)
    if(found EQUAL -1)
      expect("${name}'s manifest" "without ${entry}" "with it")
    else()
      message(STATUS "ok: ${name}'s manifest has ${entry}")
    endif()
  endforeach()
endif()

get_property(failed GLOBAL PROPERTY failed)
if(failed)
  list(LENGTH failed count)
  message(FATAL_ERROR "${count} checks of ${name} failed")
endif()
