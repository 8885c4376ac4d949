# Run by `cmake --install`: the manual pages and the changelog compressed into
# place, as Debian has them and without a time stamp (-n), so that installing
# again makes the same files. The manual's paths under /usr/share/doc/avgblend
# become those of the prefix it is installed to. Needs AVGBLEND_SOURCE_DIR,
# AVGBLEND_BINARY_DIR (the build, which holds the page so changed),
# AVGBLEND_GZIP, AVGBLEND_DOCDIR and AVGBLEND_MANDIR (the install's own,
# relative to the prefix or absolute).

function(avgblend_install_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

avgblend_install_dir(docdir "${AVGBLEND_DOCDIR}")
avgblend_install_dir(mandir "${AVGBLEND_MANDIR}")
# As troff spells it: a backslash is \e, a hyphen in a path \-.
string(REPLACE "\\" "\\e" docdir_troff "${docdir}")
string(REPLACE "-" "\\-" docdir_troff "${docdir_troff}")

function(avgblend_install_gzip source destination)
  set(target "$ENV{DESTDIR}${destination}")
  get_filename_component(name "${source}" NAME)
  file(MAKE_DIRECTORY "${target}")
  message(STATUS "Installing: ${target}/${name}.gz")
  execute_process(COMMAND "${AVGBLEND_GZIP}" -9nc "${source}"
    OUTPUT_FILE "${target}/${name}.gz" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${source} could not be compressed")
  endif()
endfunction()

set(staged "${AVGBLEND_BINARY_DIR}/installed-pages")
file(MAKE_DIRECTORY "${staged}")
file(READ "${AVGBLEND_SOURCE_DIR}/docs/avgblend.1" page)
string(REPLACE "/usr/share/doc/avgblend" "${docdir_troff}" page "${page}")
file(WRITE "${staged}/avgblend.1" "${page}")
avgblend_install_gzip("${staged}/avgblend.1" "${mandir}/man1")
avgblend_install_gzip("${AVGBLEND_SOURCE_DIR}/docs/avgblend-bench.1"
  "${mandir}/man1")
avgblend_install_gzip("${AVGBLEND_SOURCE_DIR}/cmake/deb/changelog" "${docdir}")
