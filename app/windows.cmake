# The Windows window program's resources (its icons and manifest, compiled in by windres) and
# the package.

# The icon files come from the same drawing code as the Linux icons, through a small tool built
# with the build machine's own compiler (this build's compiler makes Windows programs).
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_tool ${CMAKE_CURRENT_BINARY_DIR}/tarnwick-icons-host)
add_custom_command(
  OUTPUT ${icon_dir}/tarnwick.ico ${icon_dir}/tarnwick-small.ico
  COMMAND c++ -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} -I/usr/include/stb
          ${CMAKE_CURRENT_SOURCE_DIR}/icon_writer.cpp ${CMAKE_CURRENT_SOURCE_DIR}/icon.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/icon_file.cpp -o ${icon_tool}
  COMMAND ${icon_tool} ${icon_dir}
  DEPENDS icon_writer.cpp icon.cpp icon.h icon_file.cpp icon_file.h
  COMMENT "Drawing the icons")
# Every window program, in this folder or another, compiles the resources after this target:
# a custom command's output is only known to the targets of its own folder.
add_custom_target(tarnwick_windows_icons DEPENDS ${icon_dir}/tarnwick.ico ${icon_dir}/tarnwick-small.ico)
configure_file(tarnwick.exe.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.exe.manifest @ONLY)
configure_file(tarnwick.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.rc @ONLY)
set(resources ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.rc)
set(TARNWICK_WINDOW_RESOURCES ${resources} CACHE INTERNAL "The window program's resource script")
# What the script pulls in. A source file's properties belong to one folder, so each window
# program sets them in its own (tarnwick_window_program); without them a program of another
# folder keeps an old manifest after a change.
set(TARNWICK_WINDOW_RESOURCE_INPUTS
    "${icon_dir}/tarnwick.ico;${icon_dir}/tarnwick-small.ico;${CMAKE_CURRENT_BINARY_DIR}/tarnwick.exe.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources.h"
    CACHE INTERNAL "The files the window program's resource script compiles in")

# The package: a zip with both programs and the text on running them, and, where Debian's nsis
# is installed, a per-user installer; both made by the target windows-package, in
# <build>/package.
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(package_stage ${package_dir}/tarnwick-${PROJECT_VERSION}-windows-x64)
set(package_zip ${package_dir}/tarnwick-${PROJECT_VERSION}-windows-x64.zip)
set(package_text ${CMAKE_CURRENT_BINARY_DIR}/README-windows.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt.in ${package_text} @ONLY)
set(installer_script ${PROJECT_SOURCE_DIR}/packaging/windows/tarnwick.nsi)
set(package_outputs ${package_zip})
set(installer_commands "")
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(installer ${package_dir}/tarnwick-${PROJECT_VERSION}-setup.exe)
  list(APPEND package_outputs ${installer})
  set(installer_commands COMMAND ${MAKENSIS} -V2 -DSOURCE_DIR=${package_stage} -DVERSION=${PROJECT_VERSION}
                                 -DOUTFILE=${installer} ${installer_script})
else()
  set(installer "")
  message(STATUS "makensis not found (Debian's nsis): the package has no installer")
endif()
add_custom_command(
  OUTPUT ${package_outputs}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_stage} ${package_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarnwick> $<TARGET_FILE:tarnwick-cli>
          ${package_text} ${package_stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${package_dir}
          ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip tarnwick-${PROJECT_VERSION}-windows-x64
  ${installer_commands}
  DEPENDS tarnwick tarnwick-cli ${package_text} ${installer_script}
  COMMENT "Packing ${package_dir}")
add_custom_target(windows-package ALL DEPENDS ${package_outputs})
set(TARNWICK_WINDOWS_ZIP ${package_zip} CACHE INTERNAL "The Windows package")
set(TARNWICK_WINDOWS_INSTALLER "${installer}" CACHE INTERNAL "The Windows installer")
