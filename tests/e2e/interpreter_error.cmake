# An interpreter error (a fatal one: it cannot be caught) shows the report (the
# context line, the text and the running bytecode's name), ends the game and
# the process with exit code -1 (255); the code after it never runs.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(interpreter_error game)
e2e_run(255 out ${EXE} -game ${game} -headless)
e2e_expect("${out}" "interpreter error: before" "ERROR!!! :: ERROR in action number 1\n"
  ":\nArray index must be positive\nat gs_main\n"
  "Game ended before loading first room" "Script_Free called")
e2e_expect_not("${out}" "###game_end###")

# Without -headless the report would also be the error dialog; where no one can
# see a dialog (the offscreen driver) the report is printed once, not twice.
e2e_run(255 out ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ${EXE} -game ${game})
string(REGEX MATCHALL "Array index must be positive" reports "${out}")
list(LENGTH reports n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the error was printed ${n} times:\n${out}")
endif()
e2e_expect_not("${out}" "Code Error")
