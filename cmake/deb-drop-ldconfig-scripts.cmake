# CPack post-build script (CPACK_POST_BUILD_SCRIPTS): CPack 3.25 writes a postinst and a
# postrm that call ldconfig into every package with a shared library below /usr/lib, and
# offers no way to leave them out. Debian replaced those calls by the ldconfig trigger,
# which the library package declares (doc/debian/triggers); lintian warns about the calls
# (maintscript-calls-ldconfig). This takes them out of the packages again: a maintainer
# script that does nothing but call ldconfig is removed, and the package is rebuilt with
# dpkg-deb (files owned by root, as CPack made them).

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(stage "${package}" NAME_WE)
  set(stage "${CPACK_TOPLEVEL_DIRECTORY}/drop-ldconfig/${stage}")
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}/..")
  execute_process(COMMAND dpkg-deb -R "${package}" "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  set(dropped FALSE)
  foreach(script IN ITEMS postinst postrm)
    set(file "${stage}/DEBIAN/${script}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    file(READ "${file}" text)
    # What CPack writes: a shell, set -e, and ldconfig on configure (postinst) or remove
    # (postrm); anything else stays.
    string(REGEX REPLACE "#![^\n]*\n|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]"
           "" rest "${text}")
    if(rest STREQUAL "")
      file(REMOVE "${file}")
      set(dropped TRUE)
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${stage}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "ldconfig calls taken out of ${package}")
  endif()
  file(REMOVE_RECURSE "${stage}")
endforeach()
