# Builds windows_machine_faults.cpp with MinGW-w64 against the Windows build's static
# library (its internal headers from src/) and runs it under Wine; it prints
# "N passed, M failed" and fails when any check did.
#   cmake -DCOMPILER=... -DSOURCE=... -DLIBRARY_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
#         -DRUNNER=wine -P windows_machine_faults.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../install/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Wconversion -Werror -I${SOURCE_DIR}/src
    -I${SOURCE_DIR}/include ${SOURCE} -o ${WORK_DIR}/faults.exe ${LIBRARY_DIR}/libquarnex.a
    -static -lbcrypt)
execute_process(COMMAND ${RUNNER} ${WORK_DIR}/faults.exe
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" output "${output}")
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "faults.exe under ${RUNNER} failed (${status}):\n${output}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
