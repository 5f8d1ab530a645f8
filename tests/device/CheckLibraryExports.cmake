# Checks the built shared library's dynamic symbol table and its dependencies.
#   cmake -DLIBRARY=<file> -DNM=<nm> -DCHECK=exports -P CheckLibraryExports.cmake
#   cmake -DLIBRARY=<file> -DREADELF=<readelf> -DCHECK=needs-hidraw -P CheckLibraryExports.cmake
#   cmake -DLIBRARY=<file> -DNM=<nm> -DCHECK=no-initialisers [-DRUNTIME_PATTERN=<regex>]
#         -P CheckLibraryExports.cmake
# Any exported name beyond the fourteen commands and the ostrid_* functions of
# ostrid.h fails, as does a missing one.

include(${CMAKE_CURRENT_LIST_DIR}/../ExpectSameNames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../ExportedNames.cmake)

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library at '${LIBRARY}'")
endif()

if(CHECK STREQUAL "exports")
  set(expected ${ostrid_exported_names})
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(found)
  foreach(line IN LISTS lines)
    # "<value> <type> <name>[@version]"; absolute symbols such as version
    # nodes count as exports too.
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "unexpected nm line: '${line}'")
    endif()
  endforeach()
  expect_same_names("exports" "${found}" "${expected}")
  list(LENGTH found count)
  message(STATUS "${count} exports, as expected")
elseif(CHECK STREQUAL "needs-hidraw")
  execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
  endif()
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libhidapi-hidraw\\.so[^]]*\\]")
    message(FATAL_ERROR "${LIBRARY} does not need libhidapi-hidraw:\n${dynamic}")
  endif()
  if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libhidapi-libusb")
    message(FATAL_ERROR "${LIBRARY} needs the libusb backend as well:\n${dynamic}")
  endif()
  message(STATUS "needs libhidapi-hidraw")
elseif(CHECK STREQUAL "no-initialisers")
  # Loading the library must run none of its code: no static constructors.
  execute_process(COMMAND "${NM}" "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  # RUNTIME_PATTERN matches those of the C++ runtime linked in that a build
  # accepts (the Windows DLL's: libstdc++'s, named after the std:: or
  # __gnu_cxx:: symbol of their unit); none of the library's own code may
  # have one.
  string(REGEX MATCHALL "_GLOBAL__sub_I_[^\n ]*" initialisers "${listing}")
  list(REMOVE_DUPLICATES initialisers)
  foreach(initialiser IN LISTS initialisers)
    if(NOT RUNTIME_PATTERN OR NOT initialiser MATCHES "${RUNTIME_PATTERN}")
      message(FATAL_ERROR "${LIBRARY} runs a static initialiser: ${initialiser}")
    endif()
  endforeach()
  message(STATUS "no static initialisers of the library's own")
else()
  message(FATAL_ERROR "CHECK must be 'exports', 'needs-hidraw' or 'no-initialisers', got '${CHECK}'")
endif()
