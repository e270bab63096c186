# Installs the library of this build into a fresh prefix and moves it elsewhere, then builds
# the examples with the compiler alone and the flags pkg-config gives for the moved copy
# (PKG_CONFIG_PATH, the prefix redefined), in each form a program uses it:
#   C++ (list.cpp, with -std=c++20) and C (list.c, extract.c, C99), each
#   `--cflags --libs`           with the shared library, run with LD_LIBRARY_PATH
#   `--static --cflags --libs`  with the static library (-l:libquarnex.a in place of
#                               -lquarnex, which the linker would take as the shared one):
#                               the C programs are linked by the C driver, which the C++
#                               runtime in Libs.private serves
# Each program runs on the sample archive. quarnex.pc names the prefix it was installed to,
# absolute and clean (no ..); a moved tree is used with --define-variable=prefix=NEW, or,
# where the .pc sits in NEW/lib/pkgconfig, with --define-prefix (pkg-config takes the
# folder two above the .pc's own, which for lib/<multiarch>/pkgconfig is wrong).
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DINCLUDEDIR=...
#         -DCC=... -DCXX=... -DCXX_FLAGS=... [-DC_LINK_FLAGS=...] -DSAMPLE_WRITER=...
#         -P pkg_config.cmake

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

# As installed: the prefix of the install, its include folder as it is.
run(pkg-config --cflags quarnex)
string(STRIP "${output}" cflags)
if(NOT cflags STREQUAL "-I${installed_prefix}/${INCLUDEDIR}")
  message(FATAL_ERROR "pkg-config --cflags quarnex: ${cflags}, not -I${installed_prefix}/${INCLUDEDIR}")
endif()

# Moved: the prefix redefined, both ways where both hold.
set(expected "-I${prefix}/${INCLUDEDIR} -L${prefix}/${LIBDIR} -lquarnex")
set(relocations --define-variable=prefix=${prefix})
if(NOT LIBDIR MATCHES "/")
  list(APPEND relocations --define-prefix)
endif()
foreach(relocation IN LISTS relocations)
  run(pkg-config ${relocation} --cflags --libs quarnex)
  string(STRIP "${output}" flags)
  if(NOT flags STREQUAL expected)
    message(FATAL_ERROR "pkg-config ${relocation} --cflags --libs quarnex: ${flags}\n"
                        "expected: ${expected}")
  endif()
endforeach()
list(GET relocations -1 relocation)
message(STATUS "the moved tree through pkg-config ${relocation}")

# What the static library needs: the C++ runtime for a C program, zlib, threads.
run(pkg-config ${relocation} --static --cflags --libs quarnex)
foreach(flag IN ITEMS -lstdc\\+\\+ -lz -pthread)
  if(NOT output MATCHES "(^| )${flag}( |$)")
    message(FATAL_ERROR "pkg-config --static --cflags --libs quarnex: ${output}, without ${flag}")
  endif()
endforeach()
string(REGEX REPLACE "(^| )-lquarnex( |$)" "\\1-l:libquarnex.a\\2" output "${output}")
separate_arguments(static_flags UNIX_COMMAND "${output}")
run(pkg-config ${relocation} --cflags --libs quarnex)
separate_arguments(shared_flags UNIX_COMMAND "${output}")
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(c_link_flags UNIX_COMMAND "${C_LINK_FLAGS}")

foreach(library IN ITEMS shared static)
  set(programs "CXX list" "C list" "C extract")
  foreach(program IN LISTS programs)
    separate_arguments(program UNIX_COMMAND "${program}")
    list(GET program 0 language)
    list(GET program 1 name)
    set(binary ${WORK_DIR}/${name}-${language}-${library})
    if(language STREQUAL "CXX")
      run(${CXX} -std=c++20 ${flags} ${SOURCE_DIR}/examples/${name}.cpp -o ${binary}
          ${${library}_flags})
    else()
      run(${CC} -std=c99 ${flags} ${c_link_flags} ${SOURCE_DIR}/examples/${name}.c -o ${binary}
          ${${library}_flags})
    endif()
    expect_linked(${binary} ${library})
    set(command ${binary})
    if(library STREQUAL "shared")
      set(command ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${binary})
    endif()
    if(name STREQUAL "list")
      check_list(${language} ${command})
    else()
      check_extract(extracted ${command})
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
