# The command's own logic, all of it but main(), by name: dovo_cli and the
# instrumented copy of the cmdline fuzz target both take it from here.
set(DOVO_CLI_SOURCES
  copy_source.cpp
  dovo_main.cpp
  messages.cpp
  mode_choice.cpp
  paste_output.cpp
  transfers.cpp)
list(TRANSFORM DOVO_CLI_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# The Windows entry, on the wide command line and the clipboard's
# characters: in the executable only, over the Win32 clipboard layer.
set(DOVO_WIN32_SOURCES
  win32_main.cpp
  win32_transfers.cpp)
list(TRANSFORM DOVO_WIN32_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# The loader of the display libraries, on X11 and Wayland systems: in the
# executable only (display_lib.h says why).
set(DOVO_LOADER_SOURCES
  display_lib.cpp
  wayland_loader.cpp
  wayland_marshal.cpp
  xcb_loader.cpp)
list(TRANSFORM DOVO_LOADER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
