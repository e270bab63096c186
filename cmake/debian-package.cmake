# The Debian packages, built by CPack from an optimised build configured for the prefix
# /usr (the preset `package`, so that GNUInstallDirs puts the libraries in
# /usr/lib/<multiarch>):
#   quarnex_<version>_<arch>.deb      /usr/bin/quarnex, its manual page
#   libquarnex0_<version>_<arch>.deb  libquarnex.so.0 (section libs), its shlibs file and
#                                     ldconfig trigger
#   quarnex-dev_<version>_<arch>.deb  libquarnex.so, libquarnex.a, include/quarnex, the
#                                     pkg-config file, the CMake package and the examples
#                                     (share/doc/quarnex-dev/examples, with their
#                                     CMakeLists.txt)
# each with its copyright and changelog. Dependencies on shared libraries are read off the
# binaries (dpkg-shlibdeps); the -dev package needs its library of the same version and the
# zlib and ISA-L development packages (which the static library and the pkg-config and CMake
# files refer to). The program links the static library, so it does not need libquarnex0.

configure_file(${PROJECT_SOURCE_DIR}/doc/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
add_custom_target(quarnex_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
set(quarnex_runtime_package libquarnex${QUARNEX_SOVERSION})
foreach(component_package IN ITEMS "program;quarnex" "runtime;${quarnex_runtime_package}"
                                   "development;quarnex-dev" "python;python3-quarnex")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The examples, which build against the installed library as they stand:
#   cmake -S /usr/share/doc/quarnex-dev/examples -B build-examples
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/list.cpp
              ${PROJECT_SOURCE_DIR}/examples/list.c ${PROJECT_SOURCE_DIR}/examples/extract.c
              ${PROJECT_SOURCE_DIR}/examples/list.py
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarnex-dev/examples COMPONENT development)

# What lintian says of the library that is not so (doc/debian/lintian-overrides.in says why).
set(PACKAGE ${quarnex_runtime_package})
configure_file(${PROJECT_SOURCE_DIR}/doc/debian/lintian-overrides.in
               ${PROJECT_BINARY_DIR}/debian/${quarnex_runtime_package} @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/${quarnex_runtime_package}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT runtime)

# The library package's triggers file: ldconfig runs once, when dpkg is done (Debian policy
# 8.1.1); see the postinst/postrm note below.
configure_file(${PROJECT_SOURCE_DIR}/doc/debian/triggers ${PROJECT_BINARY_DIR}/debian/triggers
               COPYONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program runtime development python)
set(CPACK_PACKAGE_NAME quarnex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quarnex authors")
set(CPACK_PACKAGE_CONTACT "The quarnex authors <maintainers@users.noreply.c-seed-ad41959a.example>")
# Installed with DESTDIR below the staging folder and the prefix /usr, so that what is
# written at install time (the pkg-config file's prefix, cmake/library-package.cmake) says
# /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: this build installs below ${CMAKE_INSTALL_PREFIX}, so "
                 "its libraries go to ${CMAKE_INSTALL_LIBDIR}; the preset `package` (prefix "
                 "/usr) puts them in lib/<multiarch>")
endif()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quarnex)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "unpack bfs1 (FlatOut 2) game archives\nquarnex writes every file of a bfs1 game archive below the current directory,\nstored or inflated from zlib, with one progress line per file and a summary.\nDamaged and hostile archives are reported, never trusted, and nothing is\nwritten outside the current directory or through a link standing in it.")

# The shared library. CPack writes the shlibs file ("libquarnex 0 libquarnex0 (>= VERSION)");
# the symbols file says the same per symbol (cmake/debian-symbols.cmake: the C functions of
# cmake/quarnex.def, the C++ interface by a pattern); the triggers file comes from
# doc/debian. The postinst and postrm scripts that CPack adds, which call ldconfig, are
# taken out after the build (cmake/deb-drop-ldconfig-scripts.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/debian-symbols.cmake)
quarnex_debian_symbols(${PROJECT_BINARY_DIR}/debian/symbols ${quarnex_runtime_package}
                       libquarnex.so.${QUARNEX_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${quarnex_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers
                                               ${PROJECT_BINARY_DIR}/debian/symbols)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "read bfs1 (FlatOut 2) game archives - shared library\nlibquarnex reads the table of contents of a bfs1 game archive and the bytes of\neach archived file, from a file or from memory, checking every count against\nthe archive, and extracts archives safely below a folder. This package holds\nthe shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quarnex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${quarnex_runtime_package} (= ${PROJECT_VERSION}), zlib1g-dev, libisal-dev, libssl-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "read bfs1 (FlatOut 2) game archives - development files\nlibquarnex reads the table of contents of a bfs1 game archive and the bytes of\neach archived file, from a file or from memory, checking every count against\nthe archive, and extracts archives safely below a folder. This package holds\nthe headers, the static library, the pkg-config file (quarnex.pc), the\nCMake package for find_package(quarnex) and examples in C, C++ and Python.")
# The Python package: the module and py.typed in /usr/lib/python3/dist-packages/quarnex, for
# any Python 3 of the system; it loads libquarnex.so.0 of the runtime package of the same
# version.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quarnex)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= 3.8), ${quarnex_runtime_package} (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "read bfs1 (FlatOut 2) game archives - Python 3 package\nThe Python package quarnex reads the table of contents of a bfs1 game archive\nand the bytes of each archived file, and extracts archives safely below a\nfolder, through libquarnex (ctypes; the standard library only).")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-drop-ldconfig-scripts.cmake)
include(CPack)
