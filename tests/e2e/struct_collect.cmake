# A constructor that calls gc_collect() and then makes more structs, once a
# frame for 40 frames after a caught error and across a room change, on
# driftglass: every struct kept from the frame before still holds its fields
# and its inner structs, and the game ends cleanly. gc_collect() asks for the
# collection; the frame's collector step runs it, when no script holds a
# struct of its own.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(struct_collect game)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ${EXE} -game ${game})
e2e_expect("${out}" "Game code: the data file's bytecode, interpreted"
  "> struct_collect: 40 frames, 0 wrong, last inner 78, 40 caught" "###game_end###0")
e2e_expect_not("${out}" "the count said" "Corrupt")
