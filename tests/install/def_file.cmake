# The functions cmake/quarnex.def lists are those include/quarnex/quarnex_c.h declares: no
# more, no fewer.
#   cmake -DSOURCE_DIR=... -P def_file.cmake

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(READ ${SOURCE_DIR}/include/quarnex/quarnex_c.h header)
string(REGEX MATCHALL "QUARNEX_CALL[ \t\n]+quarnex_[A-Za-z0-9_]+[ \t\n]*\\(" declared "${header}")
list(TRANSFORM declared REPLACE "^QUARNEX_CALL[ \t\n]+(quarnex_[A-Za-z0-9_]+).*" "\\1")
def_file_functions(listed)
list(SORT declared)
if(NOT declared OR NOT declared STREQUAL listed)
  message(FATAL_ERROR "quarnex_c.h declares ${declared}\nquarnex.def lists ${listed}")
endif()
list(LENGTH declared count)
message(STATUS "quarnex.def lists the ${count} functions of quarnex_c.h")
