# The Windows program and DLL under test inflate with the decoder their build is meant to
# have. ISA-L is linked in as an archive, so its isal_inflate is in quarnex.exe and
# quarnex.dll exactly when the build's inflater calls it: present for DECODER isa-l,
# absent for zlib (which every build carries); 32-bit Windows' C names begin with an
# underscore. Prints which decoder each file holds.
#   cmake -DNM=... -DLIBRARY_DIR=... -DDECODER=isa-l|zlib -P windows_decoder.cmake

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
foreach(binary IN ITEMS quarnex.exe quarnex.dll)
  run(${NM} ${LIBRARY_DIR}/${binary})
  if(output MATCHES "[\r\n][0-9a-f]+ T _?isal_inflate[\r\n]")
    set(holds isa-l)
  else()
    set(holds zlib)
  endif()
  message(STATUS "${LIBRARY_DIR}/${binary} inflates with ${holds}")
  if(NOT holds STREQUAL DECODER)
    message(FATAL_ERROR "${binary} inflates with ${holds}, not ${DECODER}")
  endif()
endforeach()
