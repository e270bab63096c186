# Installs the library of this build into a fresh prefix and moves it elsewhere, then builds
# the examples (examples/CMakeLists.txt) against the moved copy alone (find_package,
# CMAKE_PREFIX_PATH), in each form a CMake project uses it:
#   C++ and C, shared library (quarnex::quarnex): list, list_c, extract_c
#   C++ and C, static library (quarnex::quarnex_static): the same
#   C alone, static library: list_c and extract_c in a project of LANGUAGES C, where CMake
#     has no C++ compiler and links with the C driver (QUARNEX_EXAMPLES_CXX=OFF)
# The examples set no C++ standard: the target brings C++20 (GCC 12 defaults to gnu++17,
# without std::span). Each program runs on the sample archive.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DCC=... -DCXX=...
#         -DCXX_FLAGS=... [-DC_LINK_FLAGS=...] -DSAMPLE_WRITER=... -P installed_library.cmake
# CXX_FLAGS (the sanitizers of the build) go to every compile and link, C_LINK_FLAGS to
# every link (for the C driver: Clang's leaves the sanitizers' C++ runtime out unless told).

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
install_and_move()

foreach(form IN ITEMS "shared;ON" "static;ON" "static;OFF")
  list(GET form 0 library)
  list(GET form 1 cxx)
  if(library STREQUAL "shared")
    set(target quarnex::quarnex)
  else()
    set(target quarnex::quarnex_static)
  endif()
  if(cxx)
    set(build ${WORK_DIR}/${library}-c-cxx)
    set(language_options -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  else()
    set(build ${WORK_DIR}/${library}-c)
    set(language_options "")
  endif()
  # The package is found in the moved tree and nowhere else.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${build}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DQUARNEX_LIBRARY=${target} -DQUARNEX_EXAMPLES_CXX=${cxx}
      -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${CXX_FLAGS}" ${language_options}
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS} ${C_LINK_FLAGS}")
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^quarnex_DIR:")
  if(NOT found STREQUAL "quarnex_DIR:PATH=${prefix}/${LIBDIR}/cmake/quarnex")
    message(FATAL_ERROR "the examples found another quarnex: ${found}")
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  set(programs list_c extract_c)
  if(cxx)
    list(APPEND programs list)
    # C++20 came from the target: the examples ask for no standard.
    file(READ ${build}/CMakeFiles/quarnex_list.dir/flags.make flags)
    if(NOT flags MATCHES "-std=(gnu|c)\\+\\+20")
      message(FATAL_ERROR "${target}: list is not compiled as C++20:\n${flags}")
    endif()
    check_list(CXX ${build}/list)
  else()
    # No C++ compiler in this project: CMake could only link with the C driver.
    file(STRINGS ${build}/CMakeCache.txt cxx_compiler REGEX "^CMAKE_CXX_COMPILER:")
    file(GLOB cxx_compiler_files ${build}/CMakeFiles/*/CMakeCXXCompiler.cmake)
    if(cxx_compiler OR cxx_compiler_files)
      message(FATAL_ERROR "the project of C alone looked for a C++ compiler")
    endif()
  endif()
  check_list(C ${build}/list_c)
  check_extract(extracted ${build}/extract_c --workers 2)
  foreach(program IN LISTS programs)
    expect_linked(${build}/${program} ${library})
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
