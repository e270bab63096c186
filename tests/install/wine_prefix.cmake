# The Wine prefix of the tests' own (never the user's ~/.wine), made when missing: a 64-bit
# one, which runs the 32-bit program as well as the 64-bit one (WoW64). A prefix made while
# Wine had no 32-bit half (wine32) cannot start a 32-bit program ("could not load
# kernel32.dll"), so the prefix must run the program under test: when it does not, it is
# made anew once. The lock keeps two suites that share the prefix from making it at once.
#   cmake -DPREFIX=... -DRUNNER=wine -DPROGRAM=quarnex.exe -P wine_prefix.cmake

set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
get_filename_component(parent ${PREFIX} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
file(LOCK ${PREFIX}.lock GUARD PROCESS TIMEOUT 600)

function(run_program result)
  execute_process(COMMAND ${RUNNER} ${PROGRAM} --version RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(status EQUAL 0 AND output MATCHES "(^|\n)quarnex [0-9]")
    set(${result} "" PARENT_SCOPE)
  else()
    set(${result} "status ${status}:\n${output}${errors}" PARENT_SCOPE)
  endif()
endfunction()

foreach(attempt IN ITEMS first again)
  if(NOT EXISTS ${PREFIX}/system.reg)
    set(ENV{WINEARCH} win64)
    execute_process(COMMAND wineboot -i RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    unset(ENV{WINEARCH})
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "wineboot -i could not make the Wine prefix ${PREFIX} (${status})")
    endif()
    message(STATUS "made the Wine prefix ${PREFIX}")
  endif()
  run_program(failure)
  if(NOT failure)
    message(STATUS "the Wine prefix ${PREFIX} runs ${PROGRAM}")
    return()
  endif()
  if(attempt STREQUAL "first")
    message(STATUS "${PROGRAM} does not run in ${PREFIX} (${failure}); making it anew")
    execute_process(COMMAND wineserver -k ERROR_QUIET)
    file(REMOVE_RECURSE ${PREFIX})
  endif()
endforeach()
message(FATAL_ERROR "${PROGRAM} does not run under ${RUNNER} in a new prefix ${PREFIX}: "
                    "${failure}")
