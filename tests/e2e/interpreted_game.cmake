# A data file not built for driftglass runs as an interpreted game: the runner
# says so, its bytecode logs a line and ends the game with its own exit code.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(interpreted game)
e2e_run(4 out ${EXE} -game ${game} -headless)
e2e_expect("${out}" "Game code: the data file's bytecode, interpreted (its code entries are not this executable's)"
  "interpreted: hello from bytecode" "###game_end###4")
e2e_expect_not("${out}" "Game code: the compiled code" "Driftglass: starting")
# The default data file is driftglass's own: its compiled code runs.
e2e_run_default_game(0 out -headless)
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "Driftglass: starting")
