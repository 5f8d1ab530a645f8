# The Windows resources of the project's programs and library, from the
# project's one name and version: a version resource (what a file's
# properties and Task Manager show), and for programs an application manifest.

set(ostrid_windows_resources_dir ${CMAKE_CURRENT_LIST_DIR}/windows)

# ostrid_windows_resource_script(<output.rc> FILE <file name> DESCRIPTION <text> [MANIFEST])
#
# Writes the resource script <output.rc> of the file <file name> (.exe: a
# program, .dll: a library). With MANIFEST it also writes the program's
# application manifest beside it and embeds it.
function(ostrid_windows_resource_script output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MANIFEST" "FILE;DESCRIPTION" "")
  if(NOT arg_FILE OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "ostrid_windows_resource_script: FILE and DESCRIPTION are required")
  endif()
  cmake_path(GET arg_FILE STEM OSTRID_RC_INTERNAL_NAME)
  set(OSTRID_RC_ORIGINAL_FILENAME ${arg_FILE})
  set(OSTRID_RC_DESCRIPTION ${arg_DESCRIPTION})
  if(arg_FILE MATCHES "\\.[dD][lL][lL]$")
    set(OSTRID_RC_FILE_TYPE VFT_DLL)
  else()
    set(OSTRID_RC_FILE_TYPE VFT_APP)
  endif()
  set(OSTRID_RC_MANIFEST "")
  if(arg_MANIFEST)
    # The manifest names the program's architecture: one that names another
    # stops the program from starting.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(OSTRID_RC_ARCHITECTURE x86)
    else()
      set(OSTRID_RC_ARCHITECTURE amd64)
    endif()
    cmake_path(REPLACE_EXTENSION output LAST_ONLY .manifest OUTPUT_VARIABLE manifest)
    configure_file(${ostrid_windows_resources_dir}/Application.manifest.in ${manifest} @ONLY)
    # Resource 1 of type 24 (RT_MANIFEST): the manifest Windows reads when
    # it starts the program.
    set(OSTRID_RC_MANIFEST "1 24 \"${manifest}\"")
  endif()
  configure_file(${ostrid_windows_resources_dir}/VersionInfo.rc.in ${output} @ONLY)
endfunction()

# ostrid_windows_resources(<target> FILE <file name> DESCRIPTION <text> [MANIFEST])
#
# The same, compiled into <target>.
function(ostrid_windows_resources target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources/${target}.rc)
  ostrid_windows_resource_script(${script} ${ARGN})
  target_sources(${target} PRIVATE ${script})
  # The script names the manifest by its path: a changed manifest rebuilds it.
  if("MANIFEST" IN_LIST ARGN)
    cmake_path(REPLACE_EXTENSION script LAST_ONLY .manifest OUTPUT_VARIABLE manifest)
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${manifest})
  endif()
endfunction()
