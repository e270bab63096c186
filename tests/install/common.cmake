# What the installed-library tests share: running a command, installing this build into a
# prefix that is then moved, and the list example's output on the sample archive.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Installs the runtime and development components of BUILD_DIR into WORK_DIR/installed,
# then moves that tree to WORK_DIR/moved (whose path the install never saw) and sets
# `prefix` to it. The exported CMake targets and the pkg-config file must not name the
# first place, the build or source tree, or any library by its absolute path.
function(install_and_move)
  file(REMOVE_RECURSE ${WORK_DIR})
  foreach(component IN ITEMS runtime development)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed
        --component ${component})
  endforeach()
  file(GLOB package_files ${WORK_DIR}/installed/${LIBDIR}/cmake/quarnex/quarnexTargets*.cmake
                          ${WORK_DIR}/installed/${LIBDIR}/pkgconfig/quarnex.pc)
  list(LENGTH package_files count)
  if(count LESS 3)
    message(FATAL_ERROR "missing CMake targets or pkg-config file: ${package_files}")
  endif()
  foreach(file IN LISTS package_files)
    file(READ ${file} text)
    foreach(path IN ITEMS ${WORK_DIR} ${BUILD_DIR} ${SOURCE_DIR} /usr/lib /usr/local /usr/include)
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names the absolute path ${path}:\n${text}")
      endif()
    endforeach()
  endforeach()
  file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/moved)
  set(prefix ${WORK_DIR}/moved PARENT_SCOPE)
  run(${SAMPLE_WRITER} ${WORK_DIR}/sample.bfs)
endfunction()

# What the list examples print for the sample archive of tools/make_sample.
set(SAMPLE_LIST_LINES "stored           47         47 data/readme.txt
deflated         35         27 data/cars/car_1/body.ini
stored           24         24 data/cars/car_1/lights.ini
deflated         18         10 data/menu/title.txt
deflated     124017     300000 data/tracks/forest/a/track.dat
stored            0          0 data/tracks/forest/a/empty.dat
")

# Runs the list program (and its arguments) on the sample archive and checks its lines.
function(check_list)
  run(${ARGN} ${WORK_DIR}/sample.bfs)
  set(expected "${SAMPLE_LIST_LINES}")
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "list printed:\n${output}\nexpected:\n${expected}")
  endif()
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
