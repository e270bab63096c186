# Finds ISA-L, Intel's storage acceleration library (its igzip inflater), for the build and
# for projects that use an installed quarnex (installed beside quarnexConfig.cmake).
#
#   find_package(ISAL [REQUIRED])
#
# Gives the imported target ISAL::ISAL, and ISAL_FOUND, ISAL_INCLUDE_DIR, ISAL_LIBRARY.
# Looked for by name in the usual places (CMAKE_PREFIX_PATH, ISAL_ROOT, the system); the
# pkg-config file libisal.pc, where there is one, adds its directories as hints.

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_ISAL QUIET libisal)
endif()

find_path(ISAL_INCLUDE_DIR NAMES isa-l/igzip_lib.h HINTS ${PC_ISAL_INCLUDE_DIRS})
find_library(ISAL_LIBRARY NAMES isal HINTS ${PC_ISAL_LIBRARY_DIRS})
mark_as_advanced(ISAL_INCLUDE_DIR ISAL_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ISAL REQUIRED_VARS ISAL_LIBRARY ISAL_INCLUDE_DIR)

if(ISAL_FOUND AND NOT TARGET ISAL::ISAL)
  add_library(ISAL::ISAL UNKNOWN IMPORTED)
  set_target_properties(ISAL::ISAL PROPERTIES
    IMPORTED_LOCATION "${ISAL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ISAL_INCLUDE_DIR}")
endif()
