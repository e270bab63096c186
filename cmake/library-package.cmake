# Installs the library for others to link, in two components:
#   runtime      <libdir>/libquarnex.so.0 (and libquarnex.so.<version>): the Debian
#                package libquarnex0
#   development  <libdir>/libquarnex.so (the link), <libdir>/libquarnex.a,
#                <includedir>/quarnex/*.h, <libdir>/pkgconfig/quarnex.pc and the CMake
#                package <libdir>/cmake/quarnex (quarnexConfig.cmake, its version file, the
#                exported targets and FindISAL.cmake): the Debian package quarnex-dev
# Directories are GNUInstallDirs' (lib/<multiarch> for the prefix /usr on Debian).
#
# find_package(quarnex) gives two imported targets:
#   quarnex::quarnex         the shared library
#   quarnex::quarnex_static  the static library; it brings zlib, threads and (when the
#                            library was built with it) ISA-L, which the package finds
#                            itself
# Both name their files relative to the package's own place, so an installed tree can be
# moved; nothing in the exported files names an absolute path.

include(CMakePackageConfigHelpers)
set(quarnex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quarnex)
install(TARGETS quarnex_shared quarnex_library EXPORT quarnexTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quarnex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT quarnexTargets NAMESPACE quarnex:: DESTINATION ${quarnex_cmake_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quarnexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quarnexConfig.cmake
                              INSTALL_DESTINATION ${quarnex_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quarnexConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quarnexConfig.cmake
              ${PROJECT_BINARY_DIR}/quarnexConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/FindISAL.cmake
        DESTINATION ${quarnex_cmake_dir} COMPONENT development)

# The pkg-config file. Its prefix is found from its own place (${pcfiledir}), so that it
# holds for `cmake --install --prefix ANY`, for CPack's staging and for a moved tree.
#   pkg-config --cflags --libs quarnex           the shared library
#   pkg-config --static --cflags --libs quarnex  adds what libquarnex.a needs (zlib,
#                                                ISA-L, threads); which file
#                                                -lquarnex picks is the linker's choice
#                                                (-l:libquarnex.a or -Wl,-Bstatic for the
#                                                archive)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quarnex_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(quarnex_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH quarnex_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" quarnex_pc_up "${quarnex_pc_up}")
  set(quarnex_pc_prefix "\${pcfiledir}/${quarnex_pc_up}")
  set(quarnex_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(quarnex_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(quarnex_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(quarnex_pc_libs_private "-pthread")
if(quarnex_use_isal)
  set(quarnex_pc_libs_private "-lisal -pthread")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quarnex.pc.in ${PROJECT_BINARY_DIR}/quarnex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarnex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
