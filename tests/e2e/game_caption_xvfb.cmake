# The window's caption follows the level's title: the default game under
# xvfb-run, resuming from a save in room 21 after its boot lines, shows a
# window named "A Platformer" (the title the game manager gives room 21),
# which the probe then closes; the game must end cleanly.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
find_program(XVFB_RUN xvfb-run)
set(tool ${BUILD_DIR}/tests/e2e_window_pixel)
if(NOT XVFB_RUN OR NOT EXISTS ${tool})
  message(STATUS "SKIPPED: xvfb-run or the X11 pixel tool is missing (scripts/setup.sh installs what they need)")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
set(area ${WORK}/data/Driftglass)
file(MAKE_DIRECTORY ${area})
file(WRITE ${area}/Congrat_this_is_your_save_file_and_you_can_delete_it_right_now
     "{\"room\":\"@ref room(rPlatformer)\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"II\":1}}")
get_filename_component(game_dir ${EXE} DIRECTORY)
set(game ${game_dir}/data.win)
file(WRITE ${WORK}/probe.sh "#!/bin/sh
exe=$1; game=$2; work=$3; tool=$4
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
export XDG_DATA_HOME=\"$work/data\" SDL_AUDIODRIVER=none
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
cd \"$(dirname \"$game\")\"
\"$exe\" -game \"$game\" > \"$work/game.log\" 2>&1 &
pid=$!
. \"${CMAKE_CURRENT_LIST_DIR}/x11_probe.sh\"
any() { true; }
wait_pixel 'A Platformer' any || { kill $pid 2>/dev/null; wait $pid; exit 10; }
\"$tool\" --close 'A Platformer' || { kill $pid; wait $pid; exit 11; }
wait $pid
")
e2e_run_x11_probe(log "no window named after room 21's title, or the game did not end cleanly when closed")
e2e_expect("${log}" "###game_end###254")
