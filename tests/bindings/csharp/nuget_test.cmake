# The NuGet package as a .NET project meets it: packed by tools/make-nupkg from this build's
# binding and library (Linux's only: the Windows DLLs are checked by tools/release-check),
# unpacked as NuGet's package cache holds it (packages/quarnex/VERSION), the binding's test
# built against the package's lib/net45/Quarnex.dll and run by Mono with the native library
# from the package's runtimes/linux-x64/native alone (no Quarnex.dll.config: the name .NET
# loads there, libquarnex.so, is the one Mono looks for too):
#   cmake -DPYTHON=... -DMAKE_NUPKG=... -DVERSION=... -DBINDING=Quarnex.dll -DLIBRARY=...
#         -DMCS=... -DTEST_SOURCE=BindingTest.cs -DREFERENCE=... -DMONO=... -DWORK_DIR=...
#         -P nuget_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mono.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(make-nupkg 0 ${PYTHON} ${MAKE_NUPKG} ${VERSION} ${BINDING} ${WORK_DIR}
    linux-x64=${LIBRARY})
set(package ${WORK_DIR}/packages/quarnex/${VERSION})
file(MAKE_DIRECTORY ${package})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/Quarnex.${VERSION}.nupkg
                WORKING_DIRECTORY ${package} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package does not unpack")
endif()
# What the package holds, and nothing else ("[Content_Types].xml" is no CMake list element).
file(GLOB_RECURSE held RELATIVE ${package} ${package}/*)
list(LENGTH held count)
foreach(file IN ITEMS Quarnex.nuspec _rels/.rels lib/net45/Quarnex.dll
                      runtimes/linux-x64/native/libquarnex.so)
  if(NOT EXISTS ${package}/${file})
    message(FATAL_ERROR "the package lacks ${file}; it holds: ${held}")
  endif()
endforeach()
if(NOT EXISTS "${package}/[Content_Types].xml" OR NOT count EQUAL 5)
  message(FATAL_ERROR "the package holds ${count} files, not 5: ${held}")
endif()
file(READ ${package}/Quarnex.nuspec nuspec)
if(NOT nuspec MATCHES "<version>${VERSION}</version>")
  message(FATAL_ERROR "the package's .nuspec does not say version ${VERSION}:\n${nuspec}")
endif()

# Built against the package's assembly, run from a folder of its own.
set(program ${WORK_DIR}/app/BindingTest.exe)
file(MAKE_DIRECTORY ${WORK_DIR}/app)
file(COPY ${package}/lib/net45/Quarnex.dll DESTINATION ${WORK_DIR}/app)
run(mcs 0 ${MCS} -nologo -langversion:7 -warnaserror+ -r:${WORK_DIR}/app/Quarnex.dll
    -out:${program} ${TEST_SOURCE})
run(reference 0 ${REFERENCE} prepare ${WORK_DIR})
run(BindingTest 0 ${CMAKE_COMMAND} -E env
    LD_LIBRARY_PATH=${package}/runtimes/linux-x64/native ${MONO} --debug ${program} ${WORK_DIR}
    ${package}/runtimes/linux-x64/native/libquarnex.so)
message(STATUS "${output}")
expect_same_tree(${WORK_DIR}/cs-all ${WORK_DIR}/cpp-all)
file(REMOVE_RECURSE ${WORK_DIR})
