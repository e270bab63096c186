# Runs the C# example on the sample archive and checks it against the C++ side: its listing
# against the C++ example's (examples/list.cpp), the bytes it read against the C++ stream's,
# the files it extracted against the program's (`quarnex -C`), with a line for each of them
# (how many progress lines come between depends on the workers); on a missing archive, the
# C++ example's message and status 1:
#   cmake -DEXAMPLE=Example.exe -DREFERENCE=... -DSAMPLE_WRITER=... -DLIST_CPP=...
#         -DPROGRAM=... -DMONO=... -DLIBRARY=... -DSONAME=... -DWORK_DIR=... -P example_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mono.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/cpp ${WORK_DIR}/cs)
set(sample ${WORK_DIR}/sample.bfs)
run(make_sample 0 ${SAMPLE_WRITER} ${sample})
run(list 0 ${LIST_CPP} ${sample})
set(listing "${output}")
run(program 0 ${PROGRAM} -q -C ${WORK_DIR}/cpp ${sample})

run_mono(Example 0 ${EXAMPLE} ${sample} ${WORK_DIR}/cs)
set(example "${output}")
string(LENGTH "${listing}" listing_length)
string(SUBSTRING "${example}" 0 ${listing_length} example_listing)
if(NOT example_listing STREQUAL listing)
  message(FATAL_ERROR "the example listed:\n${example}\nthe C++ example:\n${listing}")
endif()

# The largest entry read whole: its size and SHA-256 as the C++ stream reads it.
if(NOT example MATCHES "\nread ([^:\n]+): ([0-9]+) bytes, SHA-256 ([0-9a-f]+)\n")
  message(FATAL_ERROR "the example read no entry:\n${example}")
endif()
set(read_path ${CMAKE_MATCH_1})
set(read_size ${CMAKE_MATCH_2})
set(read_sha256 ${CMAKE_MATCH_3})
run(reference 0 ${REFERENCE} read ${sample} ${read_path} ${WORK_DIR}/read.bytes)
file(SIZE ${WORK_DIR}/read.bytes size)
file(SHA256 ${WORK_DIR}/read.bytes sha256)
if(NOT read_size STREQUAL size OR NOT read_sha256 STREQUAL sha256)
  message(FATAL_ERROR "the example read ${read_path} as ${read_size} bytes, SHA-256 "
                      "${read_sha256}; the C++ stream ${size} bytes, SHA-256 ${sha256}")
endif()

# The files, each with its line, and the summary.
expect_same_tree(${WORK_DIR}/cs ${WORK_DIR}/cpp)
file(GLOB_RECURSE files RELATIVE ${WORK_DIR}/cpp ${WORK_DIR}/cpp/*)
list(LENGTH files count)
foreach(file IN LISTS files)
  file(SIZE ${WORK_DIR}/cpp/${file} size)
  string(FIND "${example}" "\n${file}: ok, ${size} bytes\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the example has no line \"${file}: ok, ${size} bytes\":\n${example}")
  endif()
endforeach()
string(FIND "${example}" "\nExtracted ${count} files into ${WORK_DIR}/cs (0 failed, 0 skipped)\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the example's summary does not count ${count} files:\n${example}")
endif()

set(missing ${WORK_DIR}/missing.bfs)
run(list 1 ${LIST_CPP} ${missing})
set(list_errors "${errors}")
run_mono(Example 1 ${EXAMPLE} ${missing})
if(NOT errors STREQUAL list_errors)
  message(FATAL_ERROR "on a missing archive the example said:\n${errors}\nthe C++ example:\n${list_errors}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
