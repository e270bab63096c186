# Installs the library of this build into a fresh prefix, builds the list example against
# that copy alone (find_package), and runs it on the sample archive.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DCXX_FLAGS=...
#         -DSAMPLE_WRITER=... -P installed_library.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix --component development)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${SAMPLE_WRITER} ${WORK_DIR}/sample.bfs)
run(${WORK_DIR}/build/list ${WORK_DIR}/sample.bfs)

set(expected "stored           47         47 data/readme.txt
deflated         35         27 data/cars/car_1/body.ini
stored           24         24 data/cars/car_1/lights.ini
deflated         18         10 data/menu/title.txt
deflated     124017     300000 data/tracks/forest/a/track.dat
stored            0          0 data/tracks/forest/a/empty.dat
")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "list printed:\n${output}\nexpected:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
