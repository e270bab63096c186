# The Debian package of the program, built by CPack from an optimised build:
#   quarnex_<version>_<arch>.deb with /usr/bin/quarnex, the manual page and the copyright.
# Dependencies are read off the shared libraries the binary links (dpkg-shlibdeps).

set(quarnex_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarnex)
configure_file(${PROJECT_SOURCE_DIR}/doc/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
add_custom_target(quarnex_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${quarnex_doc_dir} COMPONENT package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quarnex authors")
set(CPACK_PACKAGE_CONTACT "The quarnex authors <maintainers@users.noreply.c-seed-ad41959a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack bfs1 (FlatOut 2) game archives")
# CPack puts the summary first and indents each line of this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quarnex writes every file of a bfs1 game archive below the current directory,\nstored or inflated from zlib, with one progress line per file and a summary.\nDamaged and hostile archives are reported, never trusted, and nothing is\nwritten outside the current directory or through a link standing in it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
include(CPack)
