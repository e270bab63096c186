# What the C# tests share: running a command and checking its status, running a C# program
# with Mono on the library under test, and comparing two folders file by file.

include(${CMAKE_CURRENT_LIST_DIR}/../../examples/run_status.cmake)

# Runs the program (with its arguments) under Mono, which finds the library only as the
# runtime package installs it: LD_LIBRARY_PATH names a folder holding SONAME alone (a link
# to LIBRARY), so Quarnex.dll.config's mapping is what finds it.
function(run_mono name expected_status)
  set(library_dir ${WORK_DIR}/library)
  file(MAKE_DIRECTORY ${library_dir})
  file(CREATE_LINK ${LIBRARY} ${library_dir}/${SONAME} SYMBOLIC)
  run(${name} ${expected_status} ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_dir}
      ${MONO} --debug ${ARGN})
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# The same files, with the same bytes, below both folders.
function(expect_same_tree got expected)
  file(GLOB_RECURSE got_files RELATIVE ${got} ${got}/*)
  file(GLOB_RECURSE expected_files RELATIVE ${expected} ${expected}/*)
  list(SORT got_files)
  list(SORT expected_files)
  if(NOT got_files STREQUAL expected_files)
    message(FATAL_ERROR "${got} holds\n  ${got_files}\nand ${expected}\n  ${expected_files}")
  endif()
  foreach(file IN LISTS expected_files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${got}/${file} ${expected}/${file}
                    RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "${got}/${file} differs from ${expected}/${file}")
    endif()
  endforeach()
endfunction()
