# The default game as scripts/run.sh starts it (driftglass and the data file
# beside it, no other argument) on a first start, on the fixed clock with its
# own save area: 150 frames in, the console covers the window and plays the
# boot lines (the start-up's, then "con_boot"'s up to "Counting the shards
# ..."), and the frame presented then must match golden/default_game.png. The title room's test game keeps its own frame
# (title_game_frame.cmake).
# After a deliberate change of the picture, look at ${WORK}/boot/frame.png
# and copy it over tests/e2e/golden/default_game.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
file(REMOVE_RECURSE ${WORK})
game_run(boot FRAMES 150)
e2e_expect_in_order("the boot" "${boot_STDOUT}" "Console: DRIFTGLASS TERMINAL" "Console: Mounting the glass ..."
                    "Console:   ok" "Console: Counting the shards ...")
e2e_expect_not("${boot_STDOUT}" "Console: Restoring the session")
e2e_expect_golden(${boot_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/default_game.png "the default game's boot")
