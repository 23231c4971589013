# Compiled functions calling compiled functions: a value made for a call is
# the callee's to change, a callee that throws leaves its caller's values as
# they were, and a recursion adds up.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_calls game)
e2e_run(0 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "calls: fib 6765, driftglass!, drift, drift!?")
