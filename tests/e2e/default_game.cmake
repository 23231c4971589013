# driftglass finds data.win beside it and runs the default game: start-up,
# the data-format library's banner, its global script's line, shutdown.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_run(0 out ${EXE} -headless)
e2e_expect("${out}" "Plume: welcome to Plume, the data-format library, version 6.1.1 (2024-01-22)"
           "Driftglass: starting" "Run_Start")
