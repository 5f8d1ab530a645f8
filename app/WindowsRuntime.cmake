# What the Windows program needs beside it, in the build folder (so that it
# runs from there) and in the install: the Qt libraries it links, the
# platform plug-in that opens its windows, the style plug-in that gives them
# the system's look, and the compiler's runtime that Qt and the program link.
# Qt looks for its plug-ins in the program's folder. Each copy is stripped of
# its symbols: the same code in less than half the size.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

set(ostrid_runtime_dir ${CMAKE_BINARY_DIR}/app)
set(ostrid_runtime_outputs)

# ostrid_runtime_file(<source> <folder>): <source> copied, stripped, to
# <folder> of the program's folder, and installed there.
function(ostrid_runtime_file source folder)
  cmake_path(GET source FILENAME name)
  set(output ${ostrid_runtime_dir}/${folder}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ostrid_runtime_dir}/${folder}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${output} ${source}
    DEPENDS ${source}
    VERBATIM)
  set(ostrid_runtime_outputs ${ostrid_runtime_outputs} ${output} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${OSTRID_INSTALL_DIR}/${folder})
endfunction()

# ostrid_qt_file(<target> <folder>): the DLL of one of Qt's imported targets.
function(ostrid_qt_file target folder)
  get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
  if(NOT location)
    message(FATAL_ERROR "Qt for mingw-w64 has no release build of ${target}")
  endif()
  ostrid_runtime_file(${location} ${folder})
  set(ostrid_runtime_outputs ${ostrid_runtime_outputs} PARENT_SCOPE)
endfunction()

foreach(target Qt6::Core Qt6::Gui Qt6::Widgets)
  ostrid_qt_file(${target} .)
endforeach()
ostrid_qt_file(Qt6::QWindowsIntegrationPlugin platforms)
ostrid_qt_file(Qt6::QWindowsVistaStylePlugin styles)

# The compiler's runtime, from where the compiler links it.
foreach(name libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(NORMAL_PATH location)
  if(NOT IS_ABSOLUTE "${location}" OR NOT EXISTS "${location}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${name} is")
  endif()
  ostrid_runtime_file(${location} .)
endforeach()

add_custom_target(ostrid_windows_runtime ALL DEPENDS ${ostrid_runtime_outputs})
add_dependencies(Ostrid_Timer ostrid_windows_runtime)
