# Installs the library for others to link: libquarnex.a, include/quarnex/quarnex.h and a
# CMake package, so that find_package(quarnex) gives the target quarnex::quarnex.

include(CMakePackageConfigHelpers)
set(quarnex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quarnex)
install(TARGETS quarnex_library EXPORT quarnexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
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
        DESTINATION ${quarnex_cmake_dir} COMPONENT development)
