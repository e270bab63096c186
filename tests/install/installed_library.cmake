# Installs the library of this build into a fresh prefix and moves it elsewhere, then builds
# the list examples (C++ and C) against the moved copy alone (find_package,
# CMAKE_PREFIX_PATH) with the shared library (quarnex::quarnex) and with the static one
# (quarnex::quarnex_static), and runs them on the sample archive.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DCC=... -DCXX=...
#         -DCXX_FLAGS=...
#         -DSAMPLE_WRITER=... -P installed_library.cmake

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
install_and_move()

foreach(library IN ITEMS quarnex::quarnex quarnex::quarnex_static)
  string(REPLACE "::" "-" build ${library})
  set(build ${WORK_DIR}/${build})
  # The package is found in the moved tree and nowhere else.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${build}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DQUARNEX_LIBRARY=${library}
      "-DCMAKE_C_FLAGS=${CXX_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^quarnex_DIR:")
  if(NOT found STREQUAL "quarnex_DIR:PATH=${prefix}/${LIBDIR}/cmake/quarnex")
    message(FATAL_ERROR "the examples found another quarnex: ${found}")
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  check_list(${build}/list)
  # The C example (list_c) prints the same lines, and a last one of counts.
  run(${build}/list_c ${WORK_DIR}/sample.bfs)
  if(NOT output MATCHES "^stored           47         47 data/readme.txt\n")
    message(FATAL_ERROR "${library}: list_c printed:\n${output}")
  endif()
  needs_shared_quarnex(${build}/list)
  if(library STREQUAL "quarnex::quarnex" AND NOT needs_quarnex)
    message(FATAL_ERROR "${library}: list does not link libquarnex.so")
  elseif(library STREQUAL "quarnex::quarnex_static" AND needs_quarnex)
    message(FATAL_ERROR "${library}: list links libquarnex.so")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
