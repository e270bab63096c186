# The symbols file of the library package (DEBIAN/symbols of libquarnex<SOVERSION>): the C
# interface function by function, as cmake/quarnex.def lists it (without the functions only
# Windows has), and the C++ interface by one pattern. dpkg-shlibdeps reads it to give a
# program that links the library the dependency its symbols need. A symbol is listed at the
# version that first shipped it: 0.4.0, the first release with a symbols file, for all the
# C functions of today; a function added later gets the version that adds it, here.
#   quarnex_debian_symbols(<output file> <package name> <soname>)
set(quarnex_c_symbols_since "")  # "name=version;..." for functions newer than 0.4.0

function(quarnex_debian_symbols output package soname)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/quarnex.def def_lines REGEX "^  quarnex_")
  set(content "${soname} ${package} #MINVER#\n* Build-Depends-Package: quarnex-dev\n")
  foreach(line IN LISTS def_lines)
    string(STRIP "${line}" name)
    if(name MATCHES "_w$")
      continue()  # quarnex_archive_open_w, quarnex_extract_w: Windows only
    endif()
    set(since 0.4.0)
    foreach(pair IN LISTS quarnex_c_symbols_since)
      if(pair MATCHES "^${name}=(.+)$")
        set(since ${CMAKE_MATCH_1})
      endif()
    endforeach()
    string(APPEND content " ${name}@Base ${since}\n")
  endforeach()
  # The C++ interface's ABI is that of the release it was built with (quarnex/quarnex.h
  # says so), so its symbols carry the version of this release.
  string(APPEND content " (c++|regex)\"^quarnex::\" ${PROJECT_VERSION}\n")
  file(WRITE ${output} "${content}")
endfunction()
