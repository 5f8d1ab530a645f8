# Reads a built OstridProgrammer.dll and its import library, as a linker and
# the Windows loader see them.
#   cmake -DDLL=<dll> -DIMPORT_LIBRARY=<dll.a> -DOBJDUMP=<objdump> -DDLLTOOL=<dlltool>
#         -DNM=<nm> -P CheckDllTables.cmake
# The export table holds exactly the fourteen commands and the functions of
# ostrid.h under their plain names;
# the import table names only system DLLs; the import library names the DLL
# by its file name and declares the commands with the C convention's symbols.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../ExpectSameNames.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/../ExportedNames.cmake)
set(commands ${ostrid_exported_names})
# Case does not matter to the loader; msvcrt is the C runtime every Windows
# has; ADVAPI32 holds the security functions of the lock.
set(system_dlls KERNEL32.DLL SETUPAPI.DLL ADVAPI32.DLL MSVCRT.DLL)

include(${CMAKE_CURRENT_LIST_DIR}/RunTool.cmake)

get_filename_component(file_name "${DLL}" NAME)
run(headers "${OBJDUMP}" -p "${DLL}")
string(REPLACE "\n" ";" lines "${headers}")

# Export table: the DLL's own name, then "[Ordinal/Name Pointer] Table" and
# one "[ n] name" line per export.
if(NOT headers MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)\n")
  message(FATAL_ERROR "${file_name} has no export table")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL file_name)
  message(FATAL_ERROR "the export table names '${CMAKE_MATCH_1}', the file is '${file_name}'")
endif()
set(exports)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()
expect_same_names("exports of ${file_name}" "${exports}" "${commands}")
list(JOIN exports " " shown)
message(STATUS "${file_name} exports: ${shown}")

# Import table: "DLL Name: X" heads each imported DLL's list of functions.
set(imports)
set(current)
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND imports "${current}")
    set(functions_${current})
    string(TOUPPER "${current}" upper)
    if(NOT upper IN_LIST system_dlls)
      message(FATAL_ERROR "${file_name} imports ${current}, which a clean Windows does not have")
    endif()
  elseif(current AND line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+  ([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND functions_${current} "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(current)
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${file_name} has no import table")
endif()
foreach(dll IN LISTS imports)
  list(JOIN functions_${dll} " " shown)
  message(STATUS "${file_name} imports from ${dll}: ${shown}")
endforeach()

# The import library: the DLL it names, and one import symbol per command. The
# 32-bit C convention puts an underscore before the name and, unlike stdcall,
# no @<bytes> after it.
run(named "${DLLTOOL}" --identify "${IMPORT_LIBRARY}")
string(STRIP "${named}" named)
if(NOT named STREQUAL file_name)
  message(FATAL_ERROR "the import library names '${named}', the DLL is '${file_name}'")
endif()
if(headers MATCHES "file format pei-i386")
  set(prefix "_")
else()
  set(prefix "")
endif()
run(symbols "${NM}" --defined-only "${IMPORT_LIBRARY}")
string(REGEX MATCHALL "__imp_[^\n]+" found "${symbols}")
set(expected)
foreach(command IN LISTS commands)
  list(APPEND expected "__imp_${prefix}${command}")
endforeach()
expect_same_names("import symbols of ${IMPORT_LIBRARY}" "${found}" "${expected}")
message(STATUS "the import library names ${named}; symbols __imp_${prefix}<command>")
