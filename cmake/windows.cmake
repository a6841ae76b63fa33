set(TARNWICK_GUI ON CACHE BOOL "Build the window program" FORCE)
# Dependencies of the Windows build. nlohmann/json and stb are header-only: their Debian headers
# are reached through a folder of the build that holds only them, so no Linux system header can
# shadow a Windows one. GoogleTest is compiled for Windows from Debian's sources.
set(TARNWICK_BENCHMARKS OFF CACHE BOOL "Build the Google Benchmark programs" FORCE)
# The leaderboard server stays Linux-only; the panels' unit tests run in the Linux build, the
# window's own tests under Wine (tests/windows).
list(REMOVE_ITEM TARNWICK_TEST_AREAS server ui)

set(windows_headers ${CMAKE_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${windows_headers})
foreach(folder nlohmann stb)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${windows_headers}/${folder} SYMBOLIC)
endforeach()

add_library(tarnwick_header_libraries INTERFACE)
target_include_directories(tarnwick_header_libraries SYSTEM INTERFACE ${windows_headers}
                                                   ${windows_headers}/stb)
add_library(nlohmann_json::nlohmann_json ALIAS tarnwick_header_libraries)
# Debian's libstb holds the image writer's code for Linux; here it is compiled from its header.
file(WRITE ${CMAKE_BINARY_DIR}/stb_image_write.cpp
     "#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include <stb_image_write.h>\n")
add_library(tarnwick_stb STATIC ${CMAKE_BINARY_DIR}/stb_image_write.cpp)
target_link_libraries(tarnwick_stb PUBLIC tarnwick_header_libraries)
target_compile_options(tarnwick_stb PRIVATE -w)
add_library(PkgConfig::STB ALIAS tarnwick_stb)

# Windows 10 is the oldest system the programs support.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

# Dear ImGui 1.86 with its Win32 and Direct3D 11 backends, compiled from Debian's source package
# (the Linux build links Debian's libimgui-dev of the same release). apt-get source fetches and
# unpacks it into this build folder once; nothing of it enters the repository.
if(TARNWICK_GUI)
  set(imgui_version 1.86+ds)
  set(imgui_parent ${CMAKE_BINARY_DIR}/imgui-source)
  set(imgui_dir ${imgui_parent}/imgui-${imgui_version})
  if(NOT EXISTS ${imgui_dir}/imgui.cpp)
    file(REMOVE_RECURSE ${imgui_parent})
    file(MAKE_DIRECTORY ${imgui_parent})
    message(STATUS "Fetching Debian's imgui ${imgui_version} source package")
    execute_process(COMMAND apt-get source imgui=${imgui_version}-1
                    WORKING_DIRECTORY ${imgui_parent}
                    RESULT_VARIABLE fetch_result OUTPUT_QUIET ERROR_VARIABLE fetch_error)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS ${imgui_dir}/imgui.cpp)
      message(FATAL_ERROR "apt-get source imgui failed (run scripts/setup.sh, which adds the "
                          "Debian source entry it needs):\n${fetch_error}")
    endif()
  endif()
  add_library(tarnwick_imgui STATIC
    ${imgui_dir}/imgui.cpp
    ${imgui_dir}/imgui_draw.cpp
    ${imgui_dir}/imgui_tables.cpp
    ${imgui_dir}/imgui_widgets.cpp
    ${imgui_dir}/backends/imgui_impl_win32.cpp
    ${imgui_dir}/backends/imgui_impl_dx11.cpp)
  target_include_directories(tarnwick_imgui SYSTEM PUBLIC ${imgui_dir})
  target_compile_options(tarnwick_imgui PRIVATE -w)
  # The Direct3D 11 backend compiles its shaders at start-up (d3dcompiler_47.dll, part of
  # Windows); the Win32 backend loads XInput and the DPI functions itself.
  target_link_libraries(tarnwick_imgui PUBLIC d3d11 dxgi d3dcompiler dwmapi gdi32 imm32)
  add_library(PkgConfig::IMGUI ALIAS tarnwick_imgui)
endif()
