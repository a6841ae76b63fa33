# The Debian packages, made by CPack's DEB generator from two install components:
#   tarnwick              the window and tarnwick-cli, their desktop entry, icons, AppStream
#                         metainfo and manual pages
#   tarnwick-leaderboard  the server, its systemd unit, its options in /etc/default and the
#                         maintainer scripts that create its user and data folder
# scripts/package-linux.sh builds them for a leaderboard host; the target `linux-packages` packs
# what this build holds (`cpack` in the build folder does the same).
include(GNUInstallDirs)
set(pkg_source ${PROJECT_SOURCE_DIR}/packaging/linux)
set(pkg_build ${CMAKE_BINARY_DIR}/packaging)

# Texts with the version filled in; manual pages, changelog and README compressed as Debian
# wants them (gzip -n: no name or time inside, so the same input gives the same bytes).
set(pkg_gzipped)
foreach(text tarnwick.1 tarnwick-cli.1 tarnwick-leaderboard.8 changelog)
  configure_file(${pkg_source}/${text} ${pkg_build}/${text} @ONLY)
  add_custom_command(OUTPUT ${pkg_build}/${text}.gz
                     COMMAND gzip -9n -c ${pkg_build}/${text} > ${pkg_build}/${text}.gz
                     DEPENDS ${pkg_build}/${text})
  list(APPEND pkg_gzipped ${pkg_build}/${text}.gz)
endforeach()
add_custom_command(OUTPUT ${pkg_build}/README.md.gz
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/README.md > ${pkg_build}/README.md.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
list(APPEND pkg_gzipped ${pkg_build}/README.md.gz)
add_custom_target(linux_package_files ALL DEPENDS ${pkg_gzipped})
configure_file(${pkg_source}/org.tarnwick.Tarnwick.metainfo.xml
               ${pkg_build}/org.tarnwick.Tarnwick.metainfo.xml @ONLY)

# tarnwick: the programs' own install rules (app/, cli/) name this component.
install(FILES ${pkg_build}/org.tarnwick.Tarnwick.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tarnwick)
install(FILES ${pkg_build}/tarnwick.1.gz ${pkg_build}/tarnwick-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tarnwick)
# tarnwick-leaderboard: the server's rule is in server/.
install(FILES ${pkg_build}/tarnwick-leaderboard.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT leaderboard)
foreach(component tarnwick leaderboard)
  set(package tarnwick)
  if(component STREQUAL "leaderboard")
    set(package tarnwick-leaderboard)
  endif()
  install(FILES ${pkg_source}/copyright ${pkg_build}/README.md.gz ${pkg_build}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
# System paths outside the prefix: for the package only, never for a plain `cmake --install`.
install(FILES ${pkg_source}/tarnwick-leaderboard.default DESTINATION /etc/default
        RENAME tarnwick-leaderboard COMPONENT leaderboard EXCLUDE_FROM_ALL)
install(FILES ${pkg_source}/tarnwick-leaderboard.service DESTINATION /lib/systemd/system
        COMPONENT leaderboard EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <developers@tarnwick.org>")
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tarnwick leaderboard)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends: what dpkg-shlibdeps finds the programs link, and the few things they use otherwise.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TARNWICK_PACKAGE_NAME tarnwick)
set(CPACK_DEBIAN_TARNWICK_PACKAGE_SECTION utils)
# The window draws its text with DejaVu Sans, found through fontconfig.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_TARNWICK_DESCRIPTION
   "CPU benchmark that path-traces one fixed image
Tarnwick renders one fixed path-traced image (1920 x 1080 pixels, 128 samples
per pixel) on one worker thread and on every logical processor, and turns the
time into a score. The image is identical in every run, and checked.
.
This package holds the window, which shows the image filling tile by tile, the
processor's load and the machine, and tarnwick-cli, the same benchmark without
a window. Both keep each user's results in ~/.local/share/tarnwick and submit
them to the leaderboard they were built for.")

set(CPACK_DEBIAN_LEADERBOARD_PACKAGE_NAME tarnwick-leaderboard)
set(CPACK_DEBIAN_LEADERBOARD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_LEADERBOARD_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_LEADERBOARD_PACKAGE_CONTROL_EXTRA
    ${pkg_source}/conffiles ${pkg_source}/postinst ${pkg_source}/prerm ${pkg_source}/postrm)
set(CPACK_DEBIAN_LEADERBOARD_DESCRIPTION
   "leaderboard server for the Tarnwick CPU benchmark
Keeps the results that Tarnwick submits and serves its single-core and
multi-core boards as JSON and as a web page, over HTTPS or behind a TLS proxy,
storing into SQLite or PostgreSQL.
.
The package runs it as a systemd service under a system user of its own, with
its database in /var/lib/tarnwick-leaderboard and its options in
/etc/default/tarnwick-leaderboard.")

include(CPack)

add_custom_target(linux-packages
                  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                          -B ${CMAKE_BINARY_DIR}/packages
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                  COMMENT "Making the Debian packages in ${CMAKE_BINARY_DIR}/packages"
                  VERBATIM)

# The packages of this build, checked (lintian, metainfo, desktop entry, unit, unpacked programs,
# maintainer scripts); sanitizer builds make no packages.
if(TARNWICK_GUI AND TARNWICK_SANITIZE STREQUAL "")
  add_test(NAME linux_package_checks
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-linux-packages.sh --build
                   ${CMAKE_BINARY_DIR})
  set_tests_properties(linux_package_checks PROPERTIES LABELS "packages" TIMEOUT 600)
endif()
