# Installation (`cmake --install`, `make install`), the uninstall target and
# the packages: a Debian package from a Linux build, a zip from the MinGW-w64
# build (`make package` makes both).
include(GNUInstallDirs)

set(tarvelin_programs tarvelin)
set(tarvelin_manual_pages ${PROJECT_SOURCE_DIR}/man/tarvelin.1)
# The batch program is optional here so that this file stays valid in a tree
# that has only the interactive one.
if(TARGET tarvelin-batch)
  list(APPEND tarvelin_programs tarvelin-batch)
  list(APPEND tarvelin_manual_pages ${PROJECT_SOURCE_DIR}/man/tarvelin-batch.1)
endif()
# The plot script needs a shell and gnuplot: not for the zip.
if(TARVELIN_PLOT AND NOT WIN32)
  list(APPEND tarvelin_manual_pages ${PROJECT_SOURCE_DIR}/man/tarvelin-plot.1)
endif()

# libtarvelin with what a C program needs to build on it (the header, the
# pkg-config file, the manual page tarvelin.3) and the Python package that
# calls it, where the prefix's Debian python3 looks (lib/python3/dist-packages;
# under another prefix, PYTHONPATH names that folder). The package finds the
# library by the path from its own folder to the library's.
function(tarvelin_install_library)
  install(TARGETS tarvelin_library
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvelin.pc.in ${PROJECT_BINARY_DIR}/tarvelin.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tarvelin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  set(page ${PROJECT_SOURCE_DIR}/man/tarvelin.3)
  if(TARVELIN_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/tarvelin.3.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/tarvelin.3
      COMMAND ${TARVELIN_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/tarvelin.3
      DEPENDS ${page} VERBATIM)
    add_custom_target(library_manual_page ALL DEPENDS ${PROJECT_BINARY_DIR}/man/tarvelin.3.gz)
    set(page ${PROJECT_BINARY_DIR}/man/tarvelin.3.gz)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  set(python_dir lib/python3/dist-packages/tarvelin)
  file(RELATIVE_PATH package_to_library /prefix/${python_dir} /prefix/${CMAKE_INSTALL_LIBDIR})
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY CONTENT [[
# Written by the install: the folder of libtarvelin, from this package's.
library_folder = "@package_to_library@"
]])
  file(GLOB python_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/tarvelin/*.py)
  install(FILES ${python_sources} ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${python_dir})
endfunction()

file(GLOB tarvelin_examples CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/examples/*.txt ${PROJECT_SOURCE_DIR}/examples/*.answers
  ${PROJECT_SOURCE_DIR}/examples/*.c)

if(WIN32)
  # A zip is unpacked anywhere and run from where it lies: the programs at
  # its top, beside a README that Notepad shows with its line breaks.
  install(TARGETS ${tarvelin_programs} RUNTIME DESTINATION .)
  # The DLL beside the programs, its header in include/ (the Python package
  # is not in the zip: it is tested on Linux alone).
  if(TARGET tarvelin_library)
    install(TARGETS tarvelin_library RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE DESTINATION lib
      PUBLIC_HEADER DESTINATION include)
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(REPLACE "\r\n" "\n" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  # Written only when it changes, so a reconfigure does not make it look new;
  # file(CONFIGURE) would do that too, but it writes LF line ends.
  set(readme_txt ${PROJECT_BINARY_DIR}/README.txt)
  set(old_readme "")
  if(EXISTS ${readme_txt})
    file(READ ${readme_txt} old_readme)
  endif()
  if(NOT old_readme STREQUAL readme)
    file(WRITE ${readme_txt} "${readme}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${readme_txt} DESTINATION .)
  install(FILES ${tarvelin_examples} DESTINATION examples)
else()
  install(TARGETS ${tarvelin_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARVELIN_PLOT)
    install(PROGRAMS ${TARVELIN_PLOT} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  # Debian ships manual pages compressed; -n keeps the name and time out of
  # the .gz, so the same page always gives the same bytes.
  find_program(TARVELIN_GZIP gzip)
  if(TARVELIN_GZIP)
    set(compressed_pages "")
    foreach(page IN LISTS tarvelin_manual_pages)
      get_filename_component(page_name ${page} NAME)
      set(copy ${PROJECT_BINARY_DIR}/man/${page_name})
      add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
        COMMAND ${TARVELIN_GZIP} -9nf ${copy}
        DEPENDS ${page} VERBATIM)
      list(APPEND compressed_pages ${copy}.gz)
    endforeach()
    add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
    install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${tarvelin_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET tarvelin_library)
    tarvelin_install_library()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${tarvelin_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# Removes the files named in install_manifest.txt, which the last install
# wrote, then the project's own documentation folders if that left them
# empty; shared folders such as bin/ stay. The manifest leaves DESTDIR out,
# so an uninstall is given the DESTDIR its install had.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tarvelin_uninstall.cmake @ONLY CONTENT [[
set(manifest "@PROJECT_BINARY_DIR@/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "Nothing to uninstall: ${manifest} is missing (install first).")
endif()
file(STRINGS "${manifest}" installed)
set(folders "")
list(TRANSFORM installed PREPEND "$ENV{DESTDIR}")
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first, so examples/ goes before the folder that holds it.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  if(folder MATCHES "/doc/tarvelin(/examples)?$" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(NOT left)
      message(STATUS "Removing: ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
]])
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/tarvelin_uninstall.cmake
  COMMENT "Uninstalling the files of the last install")

set(CPACK_PACKAGE_NAME tarvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tarvelin maintainers")
set(TARVELIN_MAINTAINER "tarvelin maintainers <maintainers@tarvelin.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TARVELIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shock response spectra of acceleration time histories")
set(CPACK_PACKAGE_DESCRIPTION [[
tarvelin computes the shock response spectrum (SRS) of a base-input
acceleration time history given as a text file of time and acceleration
pairs: for each natural frequency of a 1/12 octave or constant bandwidth
grid, the peak positive and negative acceleration of a damped
single-degree-of-freedom oscillator, with Smallwood's or Kelly-Richman's
recursive filter. It also computes a fatigue response spectrum and can
resample records with uneven time steps.

The package holds tarvelin, which asks its questions on the console, and
tarvelin-batch, which runs the same computation on many records from
command line options, and tarvelin-plot, which draws the spectra of their
runs with gnuplot, with their manual pages and example records; and the
engine as a C library, libtarvelin (header, pkg-config file, tarvelin.3),
with the Python package tarvelin over it (numpy arrays and pandas
DataFrames in, spectra out).]])
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tarvelin-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from what the programs really link (libc6 alone: they carry the
  # C++ runtime), with the versions their symbols need, by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Only tarvelin-plot needs gnuplot; the Qt and X11 builds provide
  # gnuplot-nox, so a desktop's gnuplot satisfies this as it is.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
  # The Python package is pure Python over the library in this package; it
  # needs numpy, and pandas for DataFrames, which the programs do not.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-numpy, python3-pandas")
endif()
include(CPack)
