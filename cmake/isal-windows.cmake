# ISA-L for the 64-bit Windows build, compiled here from Debian's source package (unpacked
# by tools/isal-source, which `make windows` runs) into a static library, so that
# quarnex.exe and quarnex.dll carry it and need no DLL beside them.
#
#   include(isal-windows)
#
# Gives ISAL::ISAL (an alias of the static library quarnex_isal) and ISAL_FOUND, as
# FindISAL.cmake does elsewhere, from the sources in QUARNEX_ISAL_SOURCE_DIR.
#
# Only ISA-L's deflate library is built: igzip, with the CRC routines its gzip framing
# calls. Which files make it, and the assembler's feature defines, are taken from ISA-L's
# own Windows makefile (Makefile.nmake), so the objects are the igzip and crc ones its
# 64-bit Windows build makes: the C files compiled by MinGW-w64's GCC, the assembly by nasm
# for the win64 object format. The library is linked as an archive, so only what the
# inflater reaches ends up in the program. ISA-L's CPU dispatch (its multibinary entry
# points) picks the SSE, AVX2 or AVX-512 routines at the first call, as it does on Linux.

set(QUARNEX_ISAL_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/isa-l/isa-l" CACHE PATH
    "Unpacked ISA-L source package for the Windows build (tools/isal-source)")

set(quarnex_isal_makefile "${QUARNEX_ISAL_SOURCE_DIR}/Makefile.nmake")
if(NOT EXISTS "${quarnex_isal_makefile}" OR NOT EXISTS "${QUARNEX_ISAL_SOURCE_DIR}/include/igzip_lib.h")
  if(QUARNEX_INFLATER STREQUAL "auto")
    set(ISAL_FOUND FALSE)
    return()
  endif()
  message(FATAL_ERROR "ISA-L's source is not in ${QUARNEX_ISAL_SOURCE_DIR}: run `make windows` "
                      "(tools/isal-source fetches it) or configure with -DQUARNEX_INFLATER=zlib.")
endif()

enable_language(ASM_NASM)
if(NOT CMAKE_ASM_NASM_OBJECT_FORMAT STREQUAL "win64")
  message(FATAL_ERROR "ISA-L's assembly is built for win64 here, not ${CMAKE_ASM_NASM_OBJECT_FORMAT}")
endif()

# The objects of ISA-L's Windows library (`bin\NAME.obj`) and its assembler feature flags
# (`FEAT_FLAGS = -DHAVE_AS_KNOWS_AVX512 -DAS_FEATURE_LEVEL=10`), which take an assembler that
# knows the AVX-512 instructions, as Debian's nasm does; an older one fails on those files
# rather than building a library without them.
file(READ "${quarnex_isal_makefile}" quarnex_isal_nmake)
string(REGEX MATCHALL "bin\\\\[A-Za-z0-9_]+\\.obj" quarnex_isal_objects "${quarnex_isal_nmake}")
string(REGEX MATCH "\nFEAT_FLAGS *= *([^\r\n]*)" _ "${quarnex_isal_nmake}")
separate_arguments(quarnex_isal_features UNIX_COMMAND "${CMAKE_MATCH_1}")
list(TRANSFORM quarnex_isal_features REPLACE "^-D" "")

set(quarnex_isal_parts igzip crc)
set(quarnex_isal_sources "")
foreach(object IN LISTS quarnex_isal_objects)
  string(REGEX REPLACE "^bin\\\\(.*)\\.obj$" "\\1" name "${object}")
  foreach(part IN LISTS quarnex_isal_parts)
    foreach(extension IN ITEMS c asm)
      set(source "${QUARNEX_ISAL_SOURCE_DIR}/${part}/${name}.${extension}")
      if(EXISTS "${source}")
        list(APPEND quarnex_isal_sources "${source}")
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES quarnex_isal_sources)
if(NOT "${QUARNEX_ISAL_SOURCE_DIR}/igzip/igzip_inflate.c" IN_LIST quarnex_isal_sources
   OR NOT quarnex_isal_features)
  message(FATAL_ERROR "${quarnex_isal_makefile} does not list ISA-L's inflate as expected")
endif()

add_library(quarnex_isal STATIC ${quarnex_isal_sources})
target_include_directories(quarnex_isal PRIVATE ${QUARNEX_ISAL_SOURCE_DIR}/include
                           ${QUARNEX_ISAL_SOURCE_DIR}/igzip ${QUARNEX_ISAL_SOURCE_DIR}/crc)
target_compile_definitions(quarnex_isal PRIVATE ${quarnex_isal_features}
                           $<$<COMPILE_LANGUAGE:C>:NDEBUG>)
# Another project's code, compiled as its makefile compiles it (-O2), without this
# project's warning set.
target_compile_options(quarnex_isal PRIVATE $<$<COMPILE_LANGUAGE:C>:-O2>)

# The headers as the inflater and the CRC-32 include them (<isa-l/igzip_lib.h>,
# <isa-l/crc.h>), as Debian installs them.
set(quarnex_isal_include "${CMAKE_CURRENT_BINARY_DIR}/isal-include")
foreach(header IN ITEMS igzip_lib.h crc.h)
  configure_file("${QUARNEX_ISAL_SOURCE_DIR}/include/${header}"
                 "${quarnex_isal_include}/isa-l/${header}" COPYONLY)
endforeach()
target_include_directories(quarnex_isal SYSTEM INTERFACE ${quarnex_isal_include})

add_library(ISAL::ISAL ALIAS quarnex_isal)
set(ISAL_FOUND TRUE)
