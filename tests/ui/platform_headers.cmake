# Fails when the panels or the platform-neutral shell reach a windowing system or a graphics API:
# follows every project header they include, directly or through other project headers, and
# rejects any include of GLFW, OpenGL, X11, Win32, Direct3D, DXGI or the toolkit's platform and
# renderer backends. Also rejects an include of app/ from ui/, which sits below it.
# Usage: cmake -DROOT=<source dir> [-DEXTRA=<more files>] -P platform_headers.cmake
cmake_minimum_required(VERSION 3.25)

set(platform_include
    "^(GLFW/|GL/|GLES|EGL/|glad|epoxy/|X11/|backends/imgui_impl_|windows\\.h|winuser\\.h|windef\\.h|wingdi\\.h|d3d|dxgi|wrl/|dwmapi\\.h|shellscalingapi\\.h)")

file(GLOB roots RELATIVE ${ROOT} ${ROOT}/ui/*.h ${ROOT}/ui/*.cpp)
list(APPEND roots app/shell.cpp app/shell.h app/window_backend.h app/frame_pacing.h)
if(EXTRA)
  list(APPEND roots ${EXTRA})
endif()

set(failures "")
set(seen "")
set(queue ${roots})
while(queue)
  list(POP_FRONT queue file)
  if(file IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${file})
  if(NOT EXISTS ${ROOT}/${file})
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    string(TOLOWER "${header}" lower)
    if(header MATCHES "${platform_include}" OR lower MATCHES "^(windows\\.h|d3d|dxgi)")
      list(APPEND failures "${file} includes <${header}>")
    endif()
    if(file MATCHES "^ui/" AND header MATCHES "^app/")
      list(APPEND failures "${file} includes \"${header}\" from app/, above ui/")
    endif()
    if(EXISTS ${ROOT}/${header} AND NOT IS_DIRECTORY ${ROOT}/${header})
      list(APPEND queue ${header})
    endif()
  endforeach()
endwhile()

list(LENGTH seen checked)
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "platform headers outside the window backends:\n  ${text}")
endif()
message(STATUS "${checked} files checked, none includes a platform header")
