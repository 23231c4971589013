# A global script that logs a line and calls game_end(3): the process ends
# with 3 after start-up and shutdown; the global scripts after it do not run.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(game_end game)
e2e_run(3 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "fixture: 1 + 2" "###game_end###3" "after game_end" "Script_Free called")
e2e_expect_not("${out}" "late global script ran")
