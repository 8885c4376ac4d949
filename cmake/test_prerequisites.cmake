# Turns the tests off for this configure, with one line saying why, when
# something they need beyond the programs' own build is missing; with
# AVGBLEND_REQUIRE_TESTS that is an error instead.
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  return()
endif()

set(avgblend_tests_missing "")
if(WIN32)
  # Debian's GoogleTest libraries are built for Linux; the Windows tests are
  # built from the sources it ships (package googletest).
  set(AVGBLEND_GTEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources to build the Windows tests with")
  if(NOT EXISTS ${AVGBLEND_GTEST_SOURCE}/CMakeLists.txt)
    list(APPEND avgblend_tests_missing "GoogleTest's sources (googletest)")
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND avgblend_tests_missing "GoogleTest (libgtest-dev)")
  endif()
  find_program(CLANG_FORMAT clang-format)
  if(NOT CLANG_FORMAT)
    list(APPEND avgblend_tests_missing "clang-format (clang-format)")
  endif()
  # The manual page's test renders it.
  find_program(AVGBLEND_GROFF groff)
  if(NOT AVGBLEND_GROFF)
    list(APPEND avgblend_tests_missing "groff (groff-base)")
  endif()
endif()
find_program(AVGBLEND_PYTHON NAMES python3)
if(NOT AVGBLEND_PYTHON)
  list(APPEND avgblend_tests_missing "Python 3 (python3)")
endif()

if(avgblend_tests_missing)
  list(JOIN avgblend_tests_missing ", " missing_text)
  if(AVGBLEND_REQUIRE_TESTS)
    message(FATAL_ERROR "The tests need ${missing_text}: not installed")
  endif()
  message(STATUS "Tests are off: ${missing_text} not found; "
    "./tools/test-all installs what they need and runs them")
  # For this configure only: the next one looks again.
  set(BUILD_TESTING OFF)
endif()
