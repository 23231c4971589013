# The debug console takes a command typed on the keyboard: the game shows its
# overlay and console under xvfb-run; the X11 tool types "room_goto 1" and
# Return into the window, and the game goes to its second room, which ends
# it. Nothing else in the game leaves the first room, and the frame-time
# window, which shows a few frames late, leaves the keyboard with the console.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
find_program(XVFB_RUN xvfb-run)
set(tool ${BUILD_DIR}/tests/e2e_window_pixel)
if(NOT XVFB_RUN OR NOT EXISTS ${tool})
  message(STATUS "SKIPPED: xvfb-run or the X11 pixel tool is missing (scripts/setup.sh installs what they need)")
  return()
endif()
e2e_build_fixture(overlay_console game)
file(REMOVE_RECURSE ${WORK}/data)
file(WRITE ${WORK}/probe.sh "#!/bin/sh
exe=$1; game=$2; work=$3; tool=$4
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
export XDG_DATA_HOME=\"$work/data\"
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
\"$exe\" -game \"$game\" > \"$work/game.log\" 2>&1 &
pid=$!
. \"${CMAKE_CURRENT_LIST_DIR}/x11_probe.sh\"
any() { true; }
wait_pixel 'Overlay Console' any || fail 'no window' 10
wait_for '> first room' || fail 'the first room never started' 11
# A few frames for the console to take the keyboard.
sleep 1
\"$tool\" --type 'Overlay Console' 'room_goto 1' || fail 'typing failed' 12
wait_for '> second room reached' || fail 'the typed command did not go to room 1' 13
wait $pid
")
e2e_run_x11_probe(log "the console's command was not typed or did not run")
e2e_expect("${log}" "> first room" "> second room reached" "###game_end###")
