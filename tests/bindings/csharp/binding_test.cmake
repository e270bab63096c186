# Runs the C# binding's test program on the archives the C++ reference writes, with what the
# C++ interface answers for them, then compares the binding's extraction with the C++ one:
#   cmake -DPROGRAM=BindingTest.exe -DREFERENCE=... -DMONO=... -DLIBRARY=... -DSONAME=...
#         -DWORK_DIR=... -P binding_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mono.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(reference 0 ${REFERENCE} prepare ${WORK_DIR})
run_mono(BindingTest 0 ${PROGRAM} ${WORK_DIR} ${LIBRARY})
message(STATUS "${output}")
expect_same_tree(${WORK_DIR}/cs-all ${WORK_DIR}/cpp-all)
file(REMOVE_RECURSE ${WORK_DIR})
