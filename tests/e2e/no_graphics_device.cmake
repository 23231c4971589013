# A machine where no graphics device can be made (SDL's dummy video driver has
# neither windows with GL nor a context): start-up reports it and the program
# ends with exit code 1 before the game runs, instead of running frames with
# no device.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(frame_clear game)
e2e_run(1 out env SDL_VIDEODRIVER=dummy ${EXE} -game ${game})
e2e_expect("${out}" "Win32 function failed: HRESULT: 0x" "Failed to initialise graphics: no graphics device could be made")
e2e_expect_not("${out}" "> cleared" "Entering main loop")
