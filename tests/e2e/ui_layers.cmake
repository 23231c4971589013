# Two UI layers of a data file's UILR chunk drawn end to end (data/ui_layers.wadkit
# says what is where): the frame matches golden/ui_layers.png, the two sprite
# panels of the GUI layer's row move when a script widens the row, and after
# each of two game_restarts the rebuilt tree gives the same places while the
# first run's nodes are gone; an instance element gets its events and its place.
# A damaged chunk fails the load.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(ui_layers game)
set(actual ${WORK}/ui_layers.png)
file(REMOVE_RECURSE ${WORK}/data ${actual})
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -screenshot ${actual})
# Centred in the 96-wide row, then in the 120-wide one; each run alike.
string(REGEX MATCHALL "> [^\n]*" lines "${out}")
string(REPLACE ";" "\n" lines "${lines}")
# The instance element's events run as its room layer is made, before the
# room's creation code; stretched with keep-aspect, the 32 x 8 bar fills the
# 40 x 40 panel at (80, 20) across and is centred down it.
set(run "> badge precreate\n> badge create\n> started\n> before a 12,10 b 36,10\n> after a 24,10 b 48,10")
set(run "${run}\n> badge at 80,35 scaled 1.25,1.25")
set(later "${run}\n> first root: ref flexpanel -1")
set(expected "${run}\n> first root: ref flexpanel 0\n> restart\n${later}\n> restart\n${later}\n> finish")
if(NOT lines STREQUAL expected)
  message(FATAL_ERROR "the game printed\n${lines}\ninstead of\n${expected}\nrun output:\n${out}")
endif()
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual}
                        ${CMAKE_CURRENT_LIST_DIR}/golden/ui_layers.png 16 8
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame differs from golden/ui_layers.png:\n${o}${e}actual image: ${actual}")
endif()

# A damaged UILR chunk fails the load with exit code 1 and a message naming it.
e2e_build_fixture(ui_layers_damaged damaged)
e2e_run(1 out ${EXE} -game ${damaged} -headless)
e2e_expect("${out}" "UILR: the node at offset" "has the unexpected type 7" "Failed to load the game")
e2e_expect_not("${out}" "Run_Start")
