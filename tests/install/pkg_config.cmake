# Installs the library of this build into a fresh prefix and moves it elsewhere, then builds
# the list example with the compiler alone and the flags pkg-config gives for the moved
# copy (PKG_CONFIG_PATH): `--cflags --libs` links the shared library, run with
# LD_LIBRARY_PATH; `--static --cflags --libs` links the static library (-l:libquarnex.a
# in place of -lquarnex, since the linker would take the shared library first).
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DCXX=... -DCXX_FLAGS=...
#         -DSAMPLE_WRITER=... -P pkg_config.cmake

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
install_and_move()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)

run(pkg-config --variable=pcfiledir quarnex)
string(STRIP "${output}" pcfiledir)
if(NOT pcfiledir STREQUAL "${prefix}/${LIBDIR}/pkgconfig")
  message(FATAL_ERROR "pkg-config found another quarnex.pc: ${pcfiledir}")
endif()
run(pkg-config --modversion quarnex)
string(STRIP "${output}" version)
file(STRINGS ${SOURCE_DIR}/CMakeLists.txt project_line REGEX "^project\\(quarnex VERSION ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" project_version "${project_line}")
if(NOT version STREQUAL project_version)
  message(FATAL_ERROR "quarnex.pc says version ${version}, the project ${project_version}")
endif()
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")

# The shared library.
run(pkg-config --cflags --libs quarnex)
separate_arguments(shared_flags UNIX_COMMAND "${output}")
run(${CXX} -std=c++20 ${flags} ${SOURCE_DIR}/examples/list.cpp -o ${WORK_DIR}/list-shared
    ${shared_flags})
needs_shared_quarnex(${WORK_DIR}/list-shared)
if(NOT needs_quarnex)
  message(FATAL_ERROR "pkg-config --libs: list does not link libquarnex.so")
endif()
check_list(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK_DIR}/list-shared)

# The static library.
run(pkg-config --static --cflags --libs quarnex)
if(NOT output MATCHES "-lz" OR NOT output MATCHES "-pthread")
  message(FATAL_ERROR "pkg-config --static --cflags --libs quarnex: ${output}")
endif()
string(REGEX REPLACE "(^| )-lquarnex( |$)" "\\1-l:libquarnex.a\\2" output "${output}")
separate_arguments(static_flags UNIX_COMMAND "${output}")
run(${CXX} -std=c++20 ${flags} ${SOURCE_DIR}/examples/list.cpp -o ${WORK_DIR}/list-static
    ${static_flags})
needs_shared_quarnex(${WORK_DIR}/list-static)
if(needs_quarnex)
  message(FATAL_ERROR "pkg-config --static --libs: list links libquarnex.so")
endif()
check_list(${WORK_DIR}/list-static)
file(REMOVE_RECURSE ${WORK_DIR})
