# A runtime error inside a compiled function whose statements share their
# lines of code with their script-line markers: the stack trace the running
# game catches names the script's line.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_error_line game)
e2e_run(0 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "kvl_GlobalScript_lines (line 3)")
