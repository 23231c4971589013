# The rollback game of data/rollback_game.inc on the real program, three ways:
# without rollback, as a two-player sync test (every frame simulated twice and
# compared, the rollback log on) and as a sync test whose players set a
# variable from a counter the saved state does not hold. Each goes to a second
# room after the 60th frame (the players made again there), prints both
# players' positions once the 120th frame was simulated and ends the game.
# The sync test must print the same positions as the run without rollback,
# log its saved frames up to 120 and report no mismatch; the other variant
# reports its mismatches (the two states, their diff, the checksum line) and
# still runs to its end with exit code 0.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none)
foreach(mode off sync nondet)
  execute_process(COMMAND ${WADKIT} -I ${CMAKE_CURRENT_LIST_DIR}/programs ${DATA_DIR}/rollback_${mode}.wadkit
                          ${WORK}/rollback_${mode}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit rollback_${mode} failed (${rc}):\n${o}${e}")
  endif()
  set(log "")
  if(mode STREQUAL "sync")
    set(log ggpo_log=1)
  endif()
  # Both streams through one pipe, so the mismatch line (standard error) keeps its place.
  e2e_run(0 out_${mode} ${run} ${log} sh -c "exec \"$0\" -game \"$1\" 2>&1" ${EXE} ${WORK}/rollback_${mode}.win)
  file(WRITE ${WORK}/${mode}.txt "${out_${mode}}")
  string(REGEX MATCHALL "> player [01] at frame 120: [^\n]*" positions_${mode} "${out_${mode}}")
endforeach()

set(expected_positions "> player 0 at frame 120: x 60, y 30, home a Vec;> player 1 at frame 120: x 120, y 60, home a Vec")
foreach(mode off sync nondet)
  if(NOT "${positions_${mode}}" STREQUAL "${expected_positions}")
    message(FATAL_ERROR "${mode}: positions \"${positions_${mode}}\", expected \"${expected_positions}\"\n${out_${mode}}")
  endif()
endforeach()

# Every frame but the first and the two of the room change is simulated twice
# in a sync test: 120 + 117 runs of the Step event for 120 drawn frames.
e2e_expect("${out_off}" "> player 0's Step event ran 120 times")
e2e_expect("${out_sync}" "> player 0's Step event ran 237 times")
e2e_expect("${out_nondet}" "> player 0's Step event ran 237 times")

e2e_expect_in_order("the sync test" "${out_sync}"
  "> caught first: Cannot apply sqrt to negative number."
  "Starting in local synctest mode, all events will fire twice."
  "> created: running 0"
  "Game is running! You are player 0."
  "> rollback start: event 0, 2 players, own player 0, first start 1"
  "Creating 2 player objects in room."
  "> player 0 made: player 0, local 1, User"
  "> player 1 made: player 1, local 0, Guest"
  " : === Saved frame info 0 (size: "
  " : === Loading frame info 1 (size: "
  "Success sync_on_frame: 59, change room to 1."
  "> rm_two starts: room ref room rm_two"
  "Creating 2 player objects in room."
  "> player 1 made: player 1, local 0, Guest"
  "> rollback start: event 0, 2 players, own player 0, first start 0"
  " : === Saved frame info 120 (size: "
  "> player 0 at frame 120"
  "###game_end###0")
e2e_expect_not("${out_sync}" "does not match" "Diff" "state summary")
e2e_expect_not("${out_off}" "synctest" "Saved frame info")

e2e_expect_in_order("the nondeterministic sync test" "${out_nondet}"
  "> player 1 made: player 1, local 0, Guest"
  "** state summary **"
  "current frame: 2, current room: 0"
  "- obj_player, x: 2.000000, y: 1.000000"
  "** state summary **"
  "============= Diff ============="
  "Instance 0 (obj_player) diff in varMap.wobble: 3.000000 5.000000"
  "Instance 1 (obj_player) diff in varMap.wobble: 4.000000 6.000000"
  "=========== End Diff ==========="
  "Checksum for frame 2 does not match saved ("
  "Checksum for frame 120 does not match saved ("
  "> player 0 at frame 120"
  "###game_end###0")
