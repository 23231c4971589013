# driftglass finds data.win beside it and runs the default game: start-up,
# its global script's line, shutdown.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_run(0 out ${EXE} -headless)
e2e_expect("${out}" "Driftglass: starting" "Run_Start")
