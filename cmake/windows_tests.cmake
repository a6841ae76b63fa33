# Tests of the Windows build: GoogleTest compiled for Windows from Debian's sources, every test
# program run under Wine (scripts/wine-run.sh) in one Wine prefix of this build folder.
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "/usr/src/googletest is missing: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own build names its targets GTest::gtest, GTest::gmock and GTest::gtest_main.

# The prefix: created at the first test run (Wine's first start takes a while), then reused.
# It also holds the test certificate authority in its root store, for the transport tests.
set(TARNWICK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TARNWICK_TEST_CA_DIR ${CMAKE_BINARY_DIR}/test-ca)
add_executable(add-root-certificate ${PROJECT_SOURCE_DIR}/tests/windows/add_root_certificate.cpp)
target_link_libraries(add-root-certificate PRIVATE crypt32)
add_test(NAME wine_prefix
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh ${TARNWICK_WINE_PREFIX}
                 ${TARNWICK_TEST_CA_DIR} $<TARGET_FILE:add-root-certificate>)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300
                     LABELS windows)

# tarnwick_windows_test(<program>): the whole program as one test, under Wine, with the
# arguments in <program>_ARGS if the caller set that variable.
function(tarnwick_windows_test name)
  add_test(NAME ${name} COMMAND ${name} ${${name}_ARGS})
  set_property(GLOBAL APPEND PROPERTY TARNWICK_WINDOWS_TEST_PROGRAMS ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${name};windows"
    TIMEOUT 600
    FIXTURES_REQUIRED wine_prefix
    ENVIRONMENT "WINEPREFIX=${TARNWICK_WINE_PREFIX}")
endfunction()

# The import tables of every Windows program: Windows' own DLLs only (static linking).
function(tarnwick_windows_import_test)
  set(programs $<TARGET_FILE:add-root-certificate>)
  foreach(target tarnwick-cli ${ARGN})
    if(TARGET ${target})
      list(APPEND programs $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  get_property(tests GLOBAL PROPERTY TARNWICK_WINDOWS_TEST_PROGRAMS)
  foreach(target IN LISTS tests)
    list(APPEND programs $<TARGET_FILE:${target}>)
  endforeach()
  add_test(NAME windows_imports
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-imports.sh ${programs})
  set_tests_properties(windows_imports PROPERTIES LABELS windows TIMEOUT 60)
endfunction()
