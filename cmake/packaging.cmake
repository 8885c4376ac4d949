# What `cmake --install` puts where, and the packages CPack makes of it: a
# .deb on Linux, a .zip on Windows. tools/make-packages builds both.
include(GNUInstallDirs)

# The bench is installed beside the program wherever the build has one.
set(avgblend_programs avgblend)
if(TARGET avgblend-bench)
  list(APPEND avgblend_programs avgblend-bench)
endif()
set(avgblend_samples ${PROJECT_SOURCE_DIR}/samples/lake.bmp
  ${PROJECT_SOURCE_DIR}/samples/lights.bmp)

if(WIN32)
  # One zip holds both Windows builds, each in a folder of its own
  # (tools/make-packages installs the x86 build into the x64 one's zip).
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
    set(avgblend_windows_folder x64)
  else()
    set(avgblend_windows_folder x86)
  endif()
  install(TARGETS ${avgblend_programs} DESTINATION ${avgblend_windows_folder})
  install(FILES ${avgblend_samples} DESTINATION samples)
  # README.txt is made when the zip is packed: docs/README-windows.txt with
  # the messages from the manual, in CR LF with a byte-order mark.
  find_program(AVGBLEND_PACK_PYTHON NAMES python3)
  install(CODE "
    execute_process(COMMAND \"${AVGBLEND_PACK_PYTHON}\"
      \"${PROJECT_SOURCE_DIR}/tools/make_windows_readme.py\"
      \"${PROJECT_SOURCE_DIR}/docs/README-windows.txt\"
      \"${PROJECT_SOURCE_DIR}/docs/avgblend.1\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/README.txt\"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"README.txt could not be made (needs python3)\")
    endif()")
  # In CR LF too, so that every Notepad shows its lines.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE avgblend_license_lf)
  string(REPLACE "\n" "\r\n" avgblend_license_crlf "${avgblend_license_lf}")
  file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${avgblend_license_crlf}")
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  install(TARGETS ${avgblend_programs} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${avgblend_samples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
  # The README's pages and pictures, where its links look for them.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  file(GLOB avgblend_doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${avgblend_doc_pages} ${PROJECT_SOURCE_DIR}/docs/bench.svg
    ${PROJECT_SOURCE_DIR}/docs/bench-15-threads.svg
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  # The manual pages and the changelog, compressed when they are installed,
  # so that an install needs no more of the build than the programs.
  find_program(AVGBLEND_GZIP gzip REQUIRED)
  install(CODE "
    set(AVGBLEND_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(AVGBLEND_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
    set(AVGBLEND_GZIP \"${AVGBLEND_GZIP}\")
    set(AVGBLEND_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(AVGBLEND_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_pages.cmake\")")
  # The licence as Debian's machine-readable copyright file has it: its text
  # indented by one space, an empty line as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE avgblend_license_text)
  string(STRIP "${avgblend_license_text}" avgblend_license_text)
  string(REPLACE "\n" "\n " avgblend_license_text
    " ${avgblend_license_text}")
  string(REPLACE "\n \n" "\n .\n" avgblend_license_text
    "${avgblend_license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/copyright.in
    ${PROJECT_BINARY_DIR}/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME avgblend)
set(CPACK_PACKAGE_VENDOR "avgblend")
# The package's maintainer; a distributor puts in their own.
set(AVGBLEND_PACKAGE_MAINTAINER "avgblend authors <avgblend@example.org>"
  CACHE STRING "Maintainer of the .deb, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${AVGBLEND_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "times a byte-wise average of two BMP images in TSC ticks")
set(CPACK_PACKAGE_DESCRIPTION "\
avgblend blends two 32-bit BMP images of the same size 100 times by\n\
byte-wise averaging between two reads of the processor's time-stamp\n\
counter, prints the tick count and shows the blend in a window.\n\
avgblend-bench measures how fast the machine can blend at all.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # The libraries the binaries link (dpkg-shlibdeps, package dpkg-dev). The
  # file dialog is a help, not a need: without it the terminal asks, and a
  # recommended zenity would bring half a desktop with it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")
endif()
include(CPack)
