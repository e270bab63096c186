# Runs the C example (and the Python one, when PYTHON is given) on the sample archive and on
# a file that is missing, against the C++ example:
#   cmake -DSAMPLE_WRITER=... -DLIST_CPP=... -DLIST_C=... -DWORK_DIR=...
#         [-DPYTHON=... -DLIST_PY=... -DPYTHON_PACKAGE_DIR=... -DLIBRARY=...] -P list_examples.cmake
# The C example prints the C++ example's lines and a last line that counts the entries and
# the bytes its streams read, which for the sample's whole entries are their declared sizes.

include(${CMAKE_CURRENT_LIST_DIR}/run_status.cmake)

function(expect_same name got expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${name} printed:\n${got}\nexpected:\n${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(sample ${WORK_DIR}/sample.bfs)
set(missing ${WORK_DIR}/missing.bfs)
run(make_sample 0 ${SAMPLE_WRITER} ${sample})

run(list 0 ${LIST_CPP} ${sample})
set(listing "${output}")
string(REGEX MATCHALL "[^\n]+\n" lines "${listing}")
list(LENGTH lines entries)
set(bytes 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[a-z]+ +[0-9]+ +([0-9]+) " fields "${line}")
  math(EXPR bytes "${bytes} + ${CMAKE_MATCH_1}")
endforeach()
if(entries LESS 2 OR bytes LESS 1000)
  message(FATAL_ERROR "the sample is not what this test expects:\n${listing}")
endif()
set(expected "${listing}${entries} entries, ${bytes} bytes\n")

run(list_c 0 ${LIST_C} ${sample})
expect_same(list_c "${output}" "${expected}")
run(list_c 1 ${LIST_C} ${missing})
expect_same("list_c's error" "${errors}" "${missing}: No such file or directory\n")

if(PYTHON)
  # Copied away from the source tree, it runs with the package Python finds (here the
  # package's folder on PYTHONPATH, as if installed).
  file(COPY ${LIST_PY} DESTINATION ${WORK_DIR}/copied)
  set(python ${CMAKE_COMMAND} -E env PYTHONPATH=${PYTHON_PACKAGE_DIR} ${PYTHON}
             ${WORK_DIR}/copied/list.py)
  run(list.py 0 ${python} --library ${LIBRARY} ${sample})
  expect_same(list.py "${output}" "${expected}")
  run(list.py 1 ${CMAKE_COMMAND} -E env QUARNEX_LIBRARY=${LIBRARY} ${python} ${missing})
  expect_same("list.py's error" "${errors}" "${missing}: No such file or directory\n")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
