# One script's order of evaluation, compiled and as bytecode: driftglass runs
# the data file's bytecode, the order probe the same script's compiled
# functions built by the build's compiler and, where clang is installed, by
# clang; all print the same answers (reads of a variable after the call that
# changes it, as the bytecode evaluates, and the trace "bacdfe").
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_order game)
set(expected "order: 1001 1 11 1 1" "order: 1 1 second 101 bacdfe" "order: 201")
e2e_run(0 out ${EXE} -game ${game} -headless)
e2e_expect("${out}" "Game code: the data file's bytecode, interpreted" ${expected})
e2e_run(0 out ${BUILD_DIR}/tests/e2e_order_probe -game ${game} -headless)
e2e_expect("${out}" "Game code: the compiled code linked into this executable" ${expected})
if(EXISTS ${BUILD_DIR}/tests/e2e_order_probe_clang)
  e2e_run(0 out ${BUILD_DIR}/tests/e2e_order_probe_clang -game ${game} -headless)
  e2e_expect("${out}" "Game code: the compiled code linked into this executable" ${expected})
  message(STATUS "compiled_order: the probe built with clang printed the bytecode's order")
else()
  message(STATUS "compiled_order: clang++ is not installed here, so the probe was built with the build's compiler alone (scripts/setup.sh clang installs it)")
endif()
