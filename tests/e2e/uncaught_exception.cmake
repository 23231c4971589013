# An exception no script catches ends the process with exit code 1 after the
# report and the runner's shutdown.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(uncaught game)
e2e_run(1 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "fixture: thrown" "Script_Free called")
e2e_expect_not("${out}" "Run_Start")
