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
#                            itself, and the C++ runtime (-lstdc++ -lm), so that a program
#                            of a project of LANGUAGES C alone, which CMake links with the
#                            C driver, links it too
# Both carry C++20 as a usage requirement (cxx_std_20), which a C++ program needs for the
# header and a C program ignores. Both name their files relative to the package's own place,
# so an installed tree can be moved; nothing in the exported files names an absolute path.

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

# The pkg-config file, written when it is installed: its prefix is the absolute prefix of
# that install (`cmake --install --prefix P`, or CMAKE_INSTALL_PREFIX; CPack installs with
# DESTDIR below the prefix /usr, cmake/debian-package.cmake), the other directories follow
# from ${prefix}, so that the Debian package's reads
#   prefix=/usr  libdir=${prefix}/lib/<multiarch>  includedir=${prefix}/include
# and pkg-config drops the system's own -I and -L.
#   pkg-config --cflags --libs quarnex           the shared library (C++: add -std=c++20,
#                                                which no .pc can say for C++ alone)
#   pkg-config --static --cflags --libs quarnex  adds what libquarnex.a needs: the C++
#                                                runtime (for a C program linked by the C
#                                                driver), zlib, ISA-L when built with it,
#                                                threads; which file -lquarnex picks is
#                                                the linker's choice (-l:libquarnex.a or
#                                                -Wl,-Bstatic for the archive)
# A tree moved after its install is used with the prefix redefined:
#   pkg-config --define-variable=prefix=NEW ...  any layout
#   pkg-config --define-prefix ...               libdir lib (NEW/lib/pkgconfig) only:
#                                                pkg-config takes the folder two above the
#                                                .pc's own, wrong for lib/<multiarch>
set(quarnex_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
set(quarnex_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
foreach(dir IN ITEMS libdir includedir)
  if(NOT IS_ABSOLUTE "${quarnex_pc_${dir}}")
    set(quarnex_pc_${dir} "\${prefix}/${quarnex_pc_${dir}}")
  endif()
endforeach()
# What libquarnex.a needs, all in Libs.private: ISA-L when built with it, zlib, libcrypto
# (SHA-256), the C++
# runtime the static target names too (src/CMakeLists.txt: -lstdc++ -lm), threads. zlib is
# not a Requires.private: pkg-config would read zlib.pc too, and --define-prefix and
# --define-variable=prefix= redefine the prefix of every .pc read, zlib's included (which
# then points into the moved tree, or for /usr/lib/<multiarch> to /usr/lib).
set(quarnex_pc_libs_private "")
if(quarnex_use_isal)
  string(APPEND quarnex_pc_libs_private " -lisal")
endif()
string(APPEND quarnex_pc_libs_private " -lz -lcrypto")
foreach(runtime IN LISTS quarnex_cxx_runtime)
  string(APPEND quarnex_pc_libs_private " -l${runtime}")
endforeach()
string(APPEND quarnex_pc_libs_private " -pthread")
string(STRIP "${quarnex_pc_libs_private}" quarnex_pc_libs_private)
# Everything but the prefix now; the prefix when it is installed, from the installing
# script's CMAKE_INSTALL_PREFIX, into a file of its own for each place installed to (two
# installs of this build at once do not share it).
set(quarnex_pc_prefix "@quarnex_pc_install_prefix@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quarnex.pc.in ${PROJECT_BINARY_DIR}/quarnex.pc.in
               @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quarnex_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(quarnex_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
string(CONFIGURE [[
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE quarnex_pc_install_prefix)
  string(REGEX REPLACE "(.)/$" "\\1" quarnex_pc_install_prefix "${quarnex_pc_install_prefix}")
  string(MD5 quarnex_pc_place "$ENV{DESTDIR}${quarnex_pc_install_prefix}")
  set(quarnex_pc_file "@PROJECT_BINARY_DIR@/pkgconfig/${quarnex_pc_place}/quarnex.pc")
  configure_file("@PROJECT_BINARY_DIR@/quarnex.pc.in" "${quarnex_pc_file}" @ONLY)
  file(INSTALL DESTINATION "@quarnex_pc_destination@" TYPE FILE FILES "${quarnex_pc_file}")
]] quarnex_pc_install_code @ONLY)
install(CODE "${quarnex_pc_install_code}" COMPONENT development)
