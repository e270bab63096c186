# What the installed-library tests share: running a command, installing this build into a
# prefix that is then moved, and what the examples print on the sample archive.
cmake_policy(VERSION 3.25)  # quoted words are not variables (CXX is one here)

# The functions cmake/quarnex.def lists, sorted, into `out`.
function(def_file_functions out)
  file(STRINGS ${SOURCE_DIR}/cmake/quarnex.def listed REGEX "^  quarnex_")
  list(TRANSFORM listed STRIP)
  list(SORT listed)
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Installs the runtime and development components of BUILD_DIR into WORK_DIR/installed,
# then moves that tree to WORK_DIR/moved (whose path the install never saw) and sets
# `prefix` to it and `installed_prefix` to the first place. The exported CMake targets must
# not name the first place, the build or source tree, or any library by its absolute path.
# The pkg-config file names the prefix it was installed to, absolute, on its prefix= line
# alone (its other directories follow from ${prefix}), and neither tree.
function(install_and_move)
  file(REMOVE_RECURSE ${WORK_DIR})
  set(installed ${WORK_DIR}/installed)
  foreach(component IN ITEMS runtime development)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed} --component ${component})
  endforeach()
  file(GLOB cmake_files ${installed}/${LIBDIR}/cmake/quarnex/quarnexTargets*.cmake)
  set(pc_file ${installed}/${LIBDIR}/pkgconfig/quarnex.pc)
  list(LENGTH cmake_files count)
  if(count LESS 2 OR NOT EXISTS ${pc_file})
    message(FATAL_ERROR "missing CMake targets or pkg-config file: ${cmake_files} ${pc_file}")
  endif()
  file(STRINGS ${pc_file} pc_lines)
  foreach(line IN LISTS pc_lines)
    if(line STREQUAL "prefix=${installed}")
      set(pc_prefix_line TRUE)
    elseif(line MATCHES "^(libdir|includedir)=" AND NOT line MATCHES "^[a-z]+=\\\${prefix}/")
      message(FATAL_ERROR "${pc_file}: ${line} does not follow from \${prefix}")
    endif()
  endforeach()
  if(NOT pc_prefix_line)
    message(FATAL_ERROR "${pc_file} does not say prefix=${installed}:\n${pc_lines}")
  endif()
  foreach(file IN LISTS cmake_files pc_file)
    file(READ ${file} text)
    if(file STREQUAL pc_file)
      string(REPLACE "prefix=${installed}\n" "" text "${text}")
    endif()
    foreach(path IN ITEMS ${WORK_DIR} ${BUILD_DIR} ${SOURCE_DIR} /usr/lib /usr/local /usr/include)
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names the absolute path ${path}:\n${text}")
      endif()
    endforeach()
  endforeach()
  file(RENAME ${installed} ${WORK_DIR}/moved)
  set(prefix ${WORK_DIR}/moved PARENT_SCOPE)
  set(installed_prefix ${installed} PARENT_SCOPE)
  run(${SAMPLE_WRITER} ${WORK_DIR}/sample.bfs)
endfunction()

# What the list example (C++) prints for the sample archive of tools/make_sample; the C one
# (list_c) prints the same lines and one that counts the entries and the bytes read.
set(SAMPLE_LIST_LINES "stored           47         47 data/readme.txt
deflated         35         27 data/cars/car_1/body.ini
stored           24         24 data/cars/car_1/lights.ini
deflated         18         10 data/menu/title.txt
deflated     124017     300000 data/tracks/forest/a/track.dat
stored            0          0 data/tracks/forest/a/empty.dat
")
set(SAMPLE_LIST_C_LINES "${SAMPLE_LIST_LINES}6 entries, 300108 bytes\n")

# Runs a list program (and its arguments) on the sample archive and checks its lines:
# those of the C++ example, and for the C one (LANGUAGE C) its last line too.
function(check_list language)
  run(${ARGN} ${WORK_DIR}/sample.bfs)
  if(language STREQUAL "C")
    set(expected "${SAMPLE_LIST_C_LINES}")
  else()
    set(expected "${SAMPLE_LIST_LINES}")
  endif()
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${ARGN} printed:\n${output}\nexpected:\n${expected}")
  endif()
endfunction()

# Runs the extraction example (and its arguments) on the sample archive into a fresh
# folder WORK_DIR/NAME, and checks that it wrote every file of the sample, each at its
# declared size, and said so.
function(check_extract name)
  set(folder ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  run(${ARGN} ${WORK_DIR}/sample.bfs ${folder})
  if(NOT output MATCHES "\n6 finished, 0 failed, 0 skipped, 0 kept, 0 interrupted\n$")
    message(FATAL_ERROR "${ARGN} printed:\n${output}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${SAMPLE_LIST_LINES}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[a-z]+ +[0-9]+ +([0-9]+) (.*)$" _ "${line}")
    file(SIZE ${folder}/${CMAKE_MATCH_2} size)
    if(NOT size EQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "${ARGN}: ${CMAKE_MATCH_2} has ${size} bytes, not ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${folder})
endfunction()

# Whether the ELF file `binary` needs libquarnex.so.N: sets `needs_quarnex`.
function(needs_shared_quarnex binary)
  run(readelf -d ${binary})
  if(output MATCHES "NEEDED[^\n]*libquarnex\\.so")
    set(needs_quarnex TRUE PARENT_SCOPE)
  else()
    set(needs_quarnex FALSE PARENT_SCOPE)
  endif()
endfunction()

# Fails unless `binary` needs libquarnex.so.N (`library` shared) or does not (static).
function(expect_linked binary library)
  needs_shared_quarnex(${binary})
  if(library STREQUAL "shared" AND NOT needs_quarnex)
    message(FATAL_ERROR "${binary} does not link libquarnex.so")
  elseif(library STREQUAL "static" AND needs_quarnex)
    message(FATAL_ERROR "${binary} links libquarnex.so")
  endif()
endfunction()
