# Fails when history/ stops being a leaf: a file of it includes a header of Tarnwick's from
# anywhere but history/ and common/ (bench/, net/, run/, ui/, cli/, app/, ...), or its library
# links anything of Tarnwick's above common/, so that the history, `tarnwick-cli history` and
# the history fuzzer would drag in the engine, the renderer or the network.
# Usage: cmake -DROOT=<source dir> -DLINKS=<file with the library's link list> -P dependencies.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
file(GLOB files RELATIVE ${ROOT} ${ROOT}/history/*.h ${ROOT}/history/*.cpp)
foreach(file IN LISTS files)
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    if(NOT header MATCHES "^(history|common)/")
      list(APPEND failures "${file} includes \"${header}\"")
    endif()
  endforeach()
endforeach()

# What the library may link: common/ and the libraries below everything.
set(allowed tarnwick_common nlohmann_json::nlohmann_json Threads::Threads shell32 ole32)
file(READ ${LINKS} links)
string(STRIP "${links}" links)
foreach(library IN LISTS links)
  # A private dependency shows as $<LINK_ONLY:name>.
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
  if(NOT library IN_LIST allowed)
    list(APPEND failures "tarnwick_history links ${library}")
  endif()
endforeach()

list(LENGTH files checked)
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "history/ depends on more than common/:\n  ${text}")
endif()
message(STATUS "${checked} files of history/ checked; it links ${links}")
