# Dependencies of the Windows build. nlohmann/json and stb are header-only: their Debian headers
# are reached through a folder of the build that holds only them, so no Linux system header can
# shadow a Windows one. GoogleTest is compiled for Windows from Debian's sources.
set(TARNWICK_GUI OFF CACHE BOOL "Build the window program" FORCE)
set(TARNWICK_BENCHMARKS OFF CACHE BOOL "Build the Google Benchmark programs" FORCE)
# The leaderboard server stays Linux-only.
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
