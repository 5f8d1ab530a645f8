# The program's windows as a library, so the tests drive the same code against
# the virtual device that the program drives against hidapi.
set(CMAKE_AUTOMOC ON)
add_library(ostrid_app_core STATIC
  WindowLook.cpp
  Controls.cpp
  StepGrid.cpp
  Unit1.cpp
  Timer_main1.cpp
  Program.cpp
  ProgramIcon.cpp
  DeviceCall.cpp
  CommandOutcome.cpp
  TimerChooser.cpp)
# Where Qt takes the system's fonts from fontconfig, its configuration is
# read ahead on a thread of its own while the window system connects.
if(WIN32 OR APPLE)
  target_sources(ostrid_app_core PRIVATE platform/font_setup_none.cpp)
else()
  target_sources(ostrid_app_core PRIVATE platform/font_setup_fontconfig.cpp)
  target_link_libraries(ostrid_app_core PRIVATE ${CMAKE_DL_LIBS})
endif()
# Library calls run on a thread of their own while the windows paint.
find_package(Threads REQUIRED)
target_link_libraries(ostrid_app_core PRIVATE Threads::Threads)
# Which folder the file dialogs start in, and which dialogs show, per system:
# on Windows the system's own (comdlg32).
if(WIN32)
  target_sources(ostrid_app_core PRIVATE platform/file_dialog_windows.cpp)
  target_link_libraries(ostrid_app_core PRIVATE comdlg32)
else()
  target_sources(ostrid_app_core PRIVATE platform/file_dialog_qt.cpp)
endif()
target_include_directories(ostrid_app_core PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/device/include)
# The windows reach the timers through the library's ostrid_* interface
# alone: whoever links the windows brings the library.
target_link_libraries(ostrid_app_core PUBLIC ostrid_base ostrid_sequence ostrid_icon ostrid_mode_pictures Qt6::Widgets)
set_target_properties(ostrid_app_core PROPERTIES AUTOMOC ON)

# How --version reaches a terminal: a Windows program with windows has no
# console of its own.
if(WIN32)
  set(ostrid_console platform/console_windows.cpp)
else()
  set(ostrid_console platform/console_none.cpp)
endif()
add_executable(Ostrid_Timer main.cpp ${ostrid_console})
configure_file(ProgramBuild.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/ProgramBuild.h @ONLY)
target_include_directories(Ostrid_Timer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
# ostrid_core calls the library's exports, so it comes before the library: an
# import library, like any archive, only serves what the archives before it
# still need.
target_link_libraries(Ostrid_Timer PRIVATE ostrid_app_core ostrid_core OstridProgrammer)
set_target_properties(Ostrid_Timer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app
  # The library is found beside the program, never in the current directory.
  BUILD_RPATH "\$ORIGIN"
  INSTALL_RPATH "\$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
if(WIN32)
  ostrid_windows_resources(Ostrid_Timer FILE Ostrid_Timer.exe DESCRIPTION "${OSTRID_PRODUCT_NAME}" MANIFEST)
  configure_file(Ostrid_Timer_icon.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Ostrid_Timer_icon.rc @ONLY)
  target_sources(Ostrid_Timer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/Ostrid_Timer_icon.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Ostrid_Timer_icon.rc PROPERTIES
    OBJECT_DEPENDS ${OSTRID_WINDOWS_ICON})
  add_dependencies(Ostrid_Timer ostrid_windows_icon)
  # A program with windows: no console opens with it (Qt's entry point
  # calls main).
  set_target_properties(Ostrid_Timer PROPERTIES WIN32_EXECUTABLE ON)
  # Qt, its plug-ins and the compiler's runtime, beside the program.
  include(${CMAKE_CURRENT_SOURCE_DIR}/WindowsRuntime.cmake)
endif()
if(NOT WIN32)
  # Bind every import at load: a missing export stops the start before any
  # window opens.
  target_link_options(Ostrid_Timer PRIVATE -Wl,-z,now)
endif()

ostrid_add_pictures(ostrid_program_pictures ${CMAKE_BINARY_DIR}/app)
add_dependencies(Ostrid_Timer ostrid_program_pictures)

install(TARGETS Ostrid_Timer RUNTIME DESTINATION ${OSTRID_INSTALL_DIR})
foreach(picture 1 2 3 4 5 6 7 8 9 10 10s)
  install(FILES ${CMAKE_BINARY_DIR}/app/${picture}.png DESTINATION ${OSTRID_INSTALL_DIR})
endforeach()
