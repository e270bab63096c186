# The C++ header below C++20: the first thing the compiler says is the header's own error,
# which names the standard needed and the C header, not a missing std::span further down;
# at C++20 the same source compiles.
#   cmake -DCXX=... -DINCLUDE_DIR=... -DWORK_DIR=... -P cxx_standard.cmake

file(MAKE_DIRECTORY ${WORK_DIR})
set(source ${WORK_DIR}/uses_archive.cpp)
file(WRITE ${source} "#include \"quarnex/quarnex.h\"\n"
                     "int main() { return quarnex::Archive::open(\"a.bfs\").entries().size() > 0; }\n")
foreach(standard IN ITEMS c++17 c++20)
  execute_process(COMMAND ${CXX} -std=${standard} -fsyntax-only -I${INCLUDE_DIR} ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(standard STREQUAL c++20)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the header does not compile at C++20:\n${err}")
    endif()
    continue()
  endif()
  if(status EQUAL 0)
    message(FATAL_ERROR "the header compiled at ${standard}")
  endif()
  string(REGEX MATCH "error: [^\n]*" first "${err}")
  if(NOT first MATCHES "needs C\\+\\+20.*quarnex/quarnex_c\\.h")
    message(FATAL_ERROR "at ${standard} the first error is not the header's own:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
