# The drawing tools for a cross build: this project configured once more for
# the build machine, with its own compiler and Qt, building those tools alone.
# They draw with the build machine's fonts, as a native build's do.
include(ExternalProject)

set(ostrid_host_dir ${PROJECT_BINARY_DIR}/host-tools)
# Where the native build puts them (app/pictures/CMakeLists.txt).
set(OSTRID_HOST_TOOLS_DIR ${ostrid_host_dir}/drawing-tools CACHE INTERNAL "")
set(ostrid_host_tools ostrid_mkpictures ostrid_mkicons ostrid_mkico)
set(ostrid_host_tool_files)
foreach(tool IN LISTS ostrid_host_tools)
  list(APPEND ostrid_host_tool_files ${OSTRID_HOST_TOOLS_DIR}/${tool})
endforeach()

ExternalProject_Add(ostrid_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ostrid_host_dir}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DOSTRID_WERROR=${OSTRID_WERROR}
    -DOSTRID_BUILD_CTL=OFF
    -DOSTRID_BUILD_TESTS=OFF
    -DOSTRID_BUILD_BENCHMARKS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${ostrid_host_dir} --target ${ostrid_host_tools}
  # The tools' sources are this project's: the native build looks at them
  # every time and rebuilds what changed.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ostrid_host_tool_files}
  INSTALL_COMMAND "")
