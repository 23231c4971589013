# The engine's own text-entry dialog in a real window under xvfb-run: the
# asynchronous dialog is drawn over the room (the window's centre turns from
# the room's dark grey to the dialog's light grey or white) and answered with
# keys the X server sends; then a synchronous get_string asked from a Draw
# event with a surface as the target waits for its own typed answer, and the
# frame carries on into the same surface with its transforms, over the window
# pixels it had drawn before.
# Without a display the same game cannot be answered: both dialogs answer
# "cancelled" at once and the game still ends.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(dialog_window game)

e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY -u KORVANE_DIALOG_ANSWERS SDL_VIDEODRIVER=offscreen ${EXE} -game ${game})
e2e_expect("${out}" "> asked" "> async result , status 0" "> modal result \n" "> still drawing into the surface: 1")

find_program(XVFB_RUN xvfb-run)
set(tool ${BUILD_DIR}/tests/e2e_window_pixel)
if(NOT XVFB_RUN OR NOT EXISTS ${tool})
  message(STATUS "SKIPPED: xvfb-run or the X11 tool is missing (scripts/setup.sh installs what they need)")
  return()
endif()
file(WRITE ${WORK}/probe.sh "#!/bin/sh
exe=$1; game=$2; work=$3; tool=$4
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
env -u KORVANE_DIALOG_ANSWERS \"$exe\" -game \"$game\" > \"$work/game.log\" 2>&1 &
pid=$!
. \"${CMAKE_CURRENT_LIST_DIR}/x11_probe.sh\"
# The dialog is on screen: its light face or white field at the centre.
light() { [ $1 -ge 235 ] && [ $2 -ge 235 ] && [ $3 -ge 235 ]; }
wait_pixel 'Dialog Window' light || fail 'the dialog was never drawn' 10
\"$tool\" --type 'Dialog Window' hello || fail 'typing failed' 11
wait_for '> async result' || fail 'no asynchronous answer' 12
wait_for '> asking modal' || fail 'no synchronous dialog' 13
sleep 0.5
\"$tool\" --type 'Dialog Window' 12.5 || fail 'typing failed' 14
wait $pid
")
e2e_run_x11_probe(log "the dialog was not drawn, answered or waited on")
e2e_expect("${log}" "> async result hello, status 1" "> modal result 12.5" "> still drawing into the surface: 1"
           "> the surface's pixels after the dialog: 65280 in the rectangle, 255 outside" "> the window's pixel after the dialog: 16711680"
           "> the game's colour and alignment after the dialogs: 65280 1")
