# Builds an example with MinGW-w64 against quarnex.dll's import library and the headers,
# puts the DLL beside it and runs it under Wine on the sample archive: the DLL loads, needs
# nothing else, and reads the archive as the static build does.
# The example links the import library by its path (the folder also holds the static
# libquarnex.a) and everything else statically, so that quarnex.dll is the one DLL beside
# Windows' own that it needs. IMPORT_LIBRARY names the import library in LIBRARY_DIR
# (default libquarnex.dll.a, MinGW's; quarnex.lib is the one for Microsoft's linker, made
# from cmake/quarnex.def, which must then name the DLL's C functions, no more, no fewer).
#   cmake -DCOMPILER=... -DOBJDUMP=... -DSOURCE=... -DLANGUAGE_FLAGS=... -DLIBRARY_DIR=...
#         [-DIMPORT_LIBRARY=quarnex.lib] -DSOURCE_DIR=... -DWORK_DIR=... -DRUNNER=wine
#         -DSAMPLE_WRITER=... -P windows_dll.cmake

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${LIBRARY_DIR}/quarnex.dll DESTINATION ${WORK_DIR})
separate_arguments(language_flags UNIX_COMMAND "${LANGUAGE_FLAGS}")
if(NOT IMPORT_LIBRARY)
  set(IMPORT_LIBRARY libquarnex.dll.a)
endif()
if(IMPORT_LIBRARY STREQUAL "quarnex.lib")
  # The C functions the DLL exports (its other exports are the C++ interface's mangled
  # names), against the .def the import library was made from.
  run(${OBJDUMP} -p ${LIBRARY_DIR}/quarnex.dll)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] quarnex_[A-Za-z0-9_]+" exported "${output}")
  list(TRANSFORM exported REPLACE "^.* " "")
  def_file_functions(listed)
  list(SORT exported)
  if(NOT exported STREQUAL listed OR NOT exported)
    message(FATAL_ERROR "quarnex.dll exports ${exported}\nquarnex.def lists ${listed}")
  endif()
endif()
run(${COMPILER} ${language_flags} -I${SOURCE_DIR}/include ${SOURCE} -o ${WORK_DIR}/list.exe
    ${LIBRARY_DIR}/${IMPORT_LIBRARY} -static)
run(${OBJDUMP} -p ${WORK_DIR}/list.exe)
if(NOT output MATCHES "DLL Name: quarnex\\.dll")
  message(FATAL_ERROR "list.exe does not import quarnex.dll:\n${output}")
endif()
run(${SAMPLE_WRITER} ${WORK_DIR}/sample.bfs)
# Wine prints CR LF; the expected lines are LF.
execute_process(COMMAND ${RUNNER} ${WORK_DIR}/list.exe ${WORK_DIR}/sample.bfs
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "list.exe under ${RUNNER} failed (${status}):\n${output}\n${err}")
endif()
string(REPLACE "\r\n" "\n" output "${output}")
set(expected "${SAMPLE_LIST_LINES}")
# The C example adds a last line of counts.
string(FIND "${output}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "list.exe printed:\n${output}\nexpected:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
