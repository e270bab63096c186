# The Debian packages, built by CPack from an optimised build:
#   quarnex_<version>_<arch>.deb      /usr/bin/quarnex, its manual page
#   quarnex-dev_<version>_<arch>.deb  libquarnex.a, include/quarnex, the CMake package
# each with its copyright and changelog. Dependencies are read off the shared libraries
# the binary links (dpkg-shlibdeps); the -dev package needs the zlib and ISA-L headers.

configure_file(${PROJECT_SOURCE_DIR}/doc/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
add_custom_target(quarnex_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
foreach(component_package IN ITEMS "program;quarnex" "development;quarnex-dev")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_PACKAGE_NAME quarnex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quarnex authors")
set(CPACK_PACKAGE_CONTACT "The quarnex authors <maintainers@users.noreply.c-seed-ad41959a.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quarnex)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "unpack bfs1 (FlatOut 2) game archives\nquarnex writes every file of a bfs1 game archive below the current directory,\nstored or inflated from zlib, with one progress line per file and a summary.\nDamaged and hostile archives are reported, never trusted, and nothing is\nwritten outside the current directory or through a link standing in it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quarnex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zlib1g-dev, libisal-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "read bfs1 (FlatOut 2) game archives - static library and headers\nlibquarnex reads the table of contents of a bfs1 game archive and the bytes of\neach archived file, from a file or from memory, checking every count against\nthe archive. This package holds the static library, its header and the CMake\npackage for find_package(quarnex).")
include(CPack)
