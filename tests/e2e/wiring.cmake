# What start-up installs, reached from bytecode in the running program (the
# runner's entry without compiled code, so the data file's bytecode runs): the
# keyboard and mouse variables keep what a script sets through the input
# block, game_save_id reads the save area, an error in a room's creation code
# names the room, and an error names the running bytecode and, with the side
# file's source and line table, its line and that line's text.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(bytecode ${BUILD_DIR}/tests/e2e_bytecode_runner)
e2e_build_fixture(wiring wiring)
e2e_build_fixture(error_line error_line)

e2e_run(1 out ${bytecode} -game ${wiring} -headless)
# keyboard_lastkey, keyboard_key, mouse_lastbutton, then game_save_id.
e2e_expect("${out}" "\n201\n200\n3\n" "/e2e_wiring/\n"
           "FATAL ERROR in Room Creation Code for room rm_wiring"
           "Trying to set the room speed to a value <= 0." "at kvl_RoomCC_rm_wiring")
e2e_expect_not("${out}" "for room <undefined>")

e2e_run(1 out ${bytecode} -game ${error_line} -headless)
e2e_expect("${out}" "Trying to set the room speed to a value <= 0.\n at kvl_GlobalScript_error_line (line 2) - room_speed = 0;")
