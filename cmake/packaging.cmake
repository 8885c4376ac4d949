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
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt
    DESTINATION . RENAME README.txt)
else()
  install(TARGETS ${avgblend_programs} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${avgblend_samples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
  # The README's pictures, where its links look for them.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/bench.svg
    ${PROJECT_SOURCE_DIR}/docs/bench-15-threads.svg
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/avgblend.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME avgblend)
set(CPACK_PACKAGE_VENDOR "avgblend")
set(CPACK_PACKAGE_CONTACT "avgblend developers")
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
  # The libraries the binaries link (dpkg-shlibdeps, package dpkg-dev); the
  # file dialog is a help, not a need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS zenity)
endif()
include(CPack)
