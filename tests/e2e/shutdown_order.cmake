# Shutdown stops the audio library (its device and threads) while the window
# is still there: the fixture runner's recording device says which it saw
# when it was stopped, at game_end and after an exception nobody catches.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(game_end game)
e2e_run(3 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "###game_end###3" "fixture: audio device stopped, window open")
e2e_expect_not("${out}" "window gone")
e2e_build_fixture(uncaught thrown)
e2e_run(1 out ${RUNNER} -game ${thrown} -headless)
e2e_expect("${out}" "fixture: thrown" "fixture: audio device stopped, window open")
e2e_expect_not("${out}" "window gone")
