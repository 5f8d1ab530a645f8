# Run by cpack once the files are staged, before they are packed, doing what
# Debian's own tools do to a package's files:
# - binaries stripped of their symbols and of the .comment and .note sections
#   (shared libraries of everything not needed to link against them);
# - man pages and the changelog compressed with gzip -9n (no name or time
#   stamp inside, so that the same files give the same package).
find_program(OSTRID_STRIP strip REQUIRED)
find_program(OSTRID_GZIP gzip REQUIRED)

file(GLOB_RECURSE ostrid_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS ostrid_files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    set(strip_args --remove-section=.comment --remove-section=.note)
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
      list(APPEND strip_args --strip-unneeded)
    endif()
    execute_process(COMMAND ${OSTRID_STRIP} ${strip_args} "${file}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "/share/man/man[^/]*/[^/]*$|/share/doc/ostrid-timer/changelog$")
    if(NOT file MATCHES "\\.gz$")
      execute_process(COMMAND ${OSTRID_GZIP} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
