# Runs the C extraction example (examples/extract.c) on the sample archive against the C++
# interface: the list example (C++) says which files the archive holds and their sizes, the
# program (which extracts through the C++ interface) writes the files to compare with.
#   cmake -DSAMPLE_WRITER=... -DPROGRAM=... -DLIST_CPP=... -DEXTRACT_C=... -DWORK_DIR=...
#         [-DRUNNER=...] -P extract_example.cmake
# RUNNER (such as wine) runs EXTRACT_C; it must be a program that the runner can start.
# Checked: a whole run (one line per event, progress included, the files the program
# writes, byte for byte); a second run with --keep-existing (every entry skipped, its fault
# told, nothing changed); a run stopped from its callback (--stop-after 1, which raises
# SIGINT in the program itself: its handler sets the flag the callback returns), which
# ends with QUARNEX_INTERRUPTED (exit status 130) and leaves whole files only, each of an
# entry told finished; a missing archive and a wrong command line.

include(${CMAKE_CURRENT_LIST_DIR}/run_status.cmake)

function(fail what)
  message(FATAL_ERROR "${what}\nextract_c printed:\n${output}\n${errors}")
endfunction()

# The files below `folder`, relative to it, sorted: sets `files`.
function(files_below folder)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(SORT found)
  set(files "${found}" PARENT_SCOPE)
endfunction()

# Every file below `folder` is the program's file of that path, byte for byte.
function(expect_program_files folder)
  files_below(${folder})
  foreach(file IN LISTS files)
    if(NOT EXISTS ${WORK_DIR}/program/${file})
      fail("${folder}/${file} is not a file the program writes")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${folder}/${file}
                            ${WORK_DIR}/program/${file} RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      fail("${folder}/${file} differs from what the program writes")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/program ${WORK_DIR}/whole ${WORK_DIR}/stopped)
set(sample ${WORK_DIR}/sample.bfs)
run(make_sample 0 ${SAMPLE_WRITER} ${sample})

# What the C++ interface says: each entry's path and declared size (the list example), and
# the files (the program, which extracts below the working directory).
run(list 0 ${LIST_CPP} ${sample})
string(REGEX MATCHALL "[^\n]+" lines "${output}")
set(paths "")
set(expected "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[a-z]+ +[0-9]+ +([0-9]+) ([^(].*)$")
    message(FATAL_ERROR "the sample is not what this test expects: ${line}")
  endif()
  list(APPEND paths "${CMAKE_MATCH_2}")
  string(APPEND expected "finished    ${CMAKE_MATCH_2}: ${CMAKE_MATCH_1} bytes written\n")
endforeach()
list(LENGTH paths count)
execute_process(COMMAND ${PROGRAM} ${sample} WORKING_DIRECTORY ${WORK_DIR}/program
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
files_below(${WORK_DIR}/program)
set(program_files "${files}")
set(sorted_paths "${paths}")
list(SORT sorted_paths)
if(NOT status EQUAL 0 OR NOT program_files STREQUAL sorted_paths)
  message(FATAL_ERROR "the program (${status}) wrote ${program_files}, the list says ${paths}")
endif()

# The whole archive, on one worker, with progress lines: each entry started, then
# finished with its declared size, in table order; the files are the program's.
run(extract_c 0 ${RUNNER} ${EXTRACT_C} --workers 1 --progress 65536 ${sample} ${WORK_DIR}/whole)
string(REGEX MATCHALL "finished [^\n]*\n" finished "${output}")
string(JOIN "" finished ${finished})
if(NOT finished STREQUAL expected)
  fail("the finished lines are not\n${expected}")
endif()
string(REGEX MATCHALL "(^|\n)started [^\n]*" started "${output}")
list(LENGTH started started_count)
if(NOT started_count EQUAL count)
  fail("${started_count} started lines for ${count} entries")
endif()
if(NOT output MATCHES "\nprogress    [^\n]*: 65536 of [0-9]+ bytes\n")
  fail("no progress line at 65536 bytes")
endif()
if(NOT output MATCHES "\n${count} finished, 0 failed, 0 skipped, 0 kept, 0 interrupted\n$")
  fail("the last line does not count ${count} entries finished")
endif()
files_below(${WORK_DIR}/whole)
if(NOT files STREQUAL program_files)
  fail("extract_c wrote ${files}, the program ${program_files}")
endif()
expect_program_files(${WORK_DIR}/whole)

# Again with --keep-existing: every entry skipped for what stands there, its fault's
# meaning told; the files stay.
run(extract_c 0 ${RUNNER} ${EXTRACT_C} --keep-existing ${sample} ${WORK_DIR}/whole)
string(REGEX MATCHALL "skipped     [^\n]*: a file of that name already exists \\[what stands there is kept\\]\n"
       skipped "${output}")
list(LENGTH skipped skipped_count)
if(NOT skipped_count EQUAL count OR NOT output MATCHES "\n0 finished, 0 failed, 0 skipped, ${count} kept, 0 interrupted\n$")
  fail("--keep-existing did not skip all ${count} entries for the files kept")
endif()
expect_program_files(${WORK_DIR}/whole)

# Stopped from the callback after its first event: QUARNEX_INTERRUPTED, told on stderr,
# exit status 130. The entries under way end whole (finished, their files there) or not at
# all (interrupted, no file); nothing is heard of any entry that starts after the stop.
run(extract_c 130 ${RUNNER} ${EXTRACT_C} --workers 1 --stop-after 1 ${sample} ${WORK_DIR}/stopped)
if(NOT errors MATCHES "interrupted \\(QUARNEX_INTERRUPTED\\)")
  fail("the stop is not told as QUARNEX_INTERRUPTED")
endif()
list(GET paths 0 first_path)
string(FIND "${output}" "started     ${first_path} " at)
if(NOT at EQUAL 0)
  fail("the first line is not the start of ${first_path}")
endif()
string(REGEX MATCHALL "[^\n]+" told "${output}")
list(POP_BACK told summary)
set(finished_files "")
set(interrupted_count 0)
foreach(line IN LISTS told)
  if(line MATCHES "^finished    (.*): [0-9]+ bytes written$")
    list(APPEND finished_files "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^interrupted (.*): not written$")
    math(EXPR interrupted_count "${interrupted_count} + 1")
    if(EXISTS ${WORK_DIR}/stopped/${CMAKE_MATCH_1})
      fail("${CMAKE_MATCH_1} was interrupted, yet its file is there")
    endif()
  elseif(NOT line MATCHES "^(started|progress) ")
    fail("after a stop, a line that is no start or end of an entry: ${line}")
  endif()
endforeach()
list(LENGTH finished_files finished_count)
if(NOT summary STREQUAL "${finished_count} finished, 0 failed, 0 skipped, 0 kept, ${interrupted_count} interrupted")
  fail("the last line does not count what was told")
endif()
list(SORT finished_files)
files_below(${WORK_DIR}/stopped)
if(NOT files STREQUAL finished_files)
  fail("after the stop the folder holds ${files}, the entries told finished are ${finished_files}")
endif()
expect_program_files(${WORK_DIR}/stopped)

# A missing archive; a wrong command line.
run(extract_c 1 ${RUNNER} ${EXTRACT_C} ${WORK_DIR}/missing.bfs ${WORK_DIR}/whole)
if(NOT errors MATCHES "missing\\.bfs: ")
  fail("no word on the missing archive")
endif()
run(extract_c 2 ${RUNNER} ${EXTRACT_C} --workers ${sample} ${WORK_DIR}/whole)
run(extract_c 2 ${RUNNER} ${EXTRACT_C} ${sample})
file(REMOVE_RECURSE ${WORK_DIR})
