# Run by `cmake --install`: writes OstridProgrammer.pc for the prefix actually
# installed into, which may differ from the one configured (--prefix), and
# lists it among the installed files.
#   ostrid_write_pkg_config(<template> <libdir> <includedir> <version>)
# with <libdir> and <includedir> as configured: relative to the prefix, or
# absolute.
function(ostrid_write_pkg_config template lib_dir include_dir version)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(PROJECT_VERSION "${version}")
  foreach(kind lib include)
    if(IS_ABSOLUTE "${${kind}_dir}")
      set(${kind}dir "${${kind}_dir}")
    else()
      set(${kind}dir "\${prefix}/${${kind}_dir}")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${lib_dir}")
    set(file "$ENV{DESTDIR}${lib_dir}/pkgconfig/OstridProgrammer.pc")
  else()
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${lib_dir}/pkgconfig/OstridProgrammer.pc")
  endif()
  message(STATUS "Installing: ${file}")
  configure_file("${template}" "${file}" @ONLY)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${file}" PARENT_SCOPE)
endfunction()
