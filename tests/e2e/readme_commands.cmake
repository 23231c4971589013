# The README's commands for running the game, as written there (each must
# still stand in README.md word for word), run with "build" meaning this
# build folder and FILE the wadkit tutorial game, without a display:
# run.sh builds only the game and runs it (saying how to stop it, or nothing
# with -headless, which enters no main loop), "-screenshot" keeps the last
# frame, and grep '^> ' keeps only the game's own lines.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(root ${CMAKE_CURRENT_LIST_DIR}/../..)
file(READ ${root}/README.md readme)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_run(0 built ${WADKIT} ${root}/tools/wadkit/examples/tutorial.wadkit ${WORK}/tutorial.win)
set(nodisplay env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER)

function(readme_has text)
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md no longer says: ${text}")
  endif()
endfunction()

readme_has("`scripts/build.sh --target driftglass build`")
readme_has("`KORVANE_BUILD_DIR=DIR\n  scripts/run.sh`")
readme_has("(or `scripts/run.sh -game FILE`; add\n`-headless`")
e2e_run(0 out ${nodisplay} KORVANE_BUILD_DIR=${BUILD_DIR} ${root}/scripts/run.sh -game ${WORK}/tutorial.win -headless)
e2e_expect("${out}" "Game code:")
e2e_expect_not("${out}" "Press Ctrl+C" "Entering main loop" "> the ball ends")
e2e_run(0 out ${nodisplay} KORVANE_BUILD_DIR=${BUILD_DIR} ${root}/scripts/run.sh -game ${WORK}/tutorial.win)
e2e_expect("${out}" "Press Ctrl+C to stop the game.\n" "No display: running on SDL's offscreen video driver"
           "Entering main loop." "> the ball ends at 152, 80")

readme_has("`SDL_VIDEODRIVER=offscreen build/driftglass -game FILE -screenshot shot.png`")
e2e_run(0 out ${nodisplay} SDL_VIDEODRIVER=offscreen ${EXE} -game ${WORK}/tutorial.win -screenshot ${WORK}/shot.png)
if(NOT EXISTS ${WORK}/shot.png)
  message(FATAL_ERROR "no screenshot:\n${out}")
endif()

readme_has("`build/driftglass -game FILE | grep '^> '`")
execute_process(COMMAND ${nodisplay} ${EXE} -game ${WORK}/tutorial.win COMMAND grep "^> "
                OUTPUT_VARIABLE own TIMEOUT 60)
if(NOT own STREQUAL "> the ball starts at 20, 60\n> the ball ends at 152, 80\n")
  message(FATAL_ERROR "the game's own lines:\n${own}")
endif()
