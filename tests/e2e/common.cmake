# Shared steps of the end-to-end tests: build a fixture with the wadkit CLI,
# run a program, check its exit code and output.
function(e2e_build_fixture name out)
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${WADKIT} ${DATA_DIR}/${name}.wadkit ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
  set(${out} ${WORK}/${name}.win PARENT_SCOPE)
endfunction()

# e2e_run(<expected exit code> <output var> COMMAND ...)
function(e2e_run expected out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT "${rc}" STREQUAL "${expected}")
    message(FATAL_ERROR "${ARGN}: exit code ${rc}, expected ${expected}\n${o}${e}")
  endif()
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

function(e2e_expect text)
  foreach(expected ${ARGN})
    string(FIND "${text}" "${expected}" pos)
    if(pos EQUAL -1)
      message(FATAL_ERROR "missing \"${expected}\" in output:\n${text}")
    endif()
  endforeach()
endfunction()

function(e2e_expect_not text)
  foreach(unexpected ${ARGN})
    string(FIND "${text}" "${unexpected}" pos)
    if(NOT pos EQUAL -1)
      message(FATAL_ERROR "unexpected \"${unexpected}\" in output:\n${text}")
    endif()
  endforeach()
endfunction()

# The texts in `text`, each after the one before it; `what` names the text
# in a failure.
function(e2e_expect_in_order what text)
  set(rest "${text}")
  foreach(expected ${ARGN})
    string(FIND "${rest}" "${expected}" pos)
    if(pos EQUAL -1)
      message(FATAL_ERROR "${what}: missing \"${expected}\" (after the texts before it) in:\n${text}")
    endif()
    string(LENGTH "${expected}" n)
    math(EXPR pos "${pos} + ${n}")
    string(SUBSTRING "${rest}" ${pos} -1 rest)
  endforeach()
endfunction()

# e2e_escape_frames(<file> <frame>): the raw input frames "-playback" plays
# that press Escape on frame <frame> (2 or later) and nothing before it.
function(e2e_escape_frames file frame)
  math(EXPR idle "${frame} - 1")
  set(words)
  foreach(i RANGE 1 ${idle})
    list(APPEND words -)
  endforeach()
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${file} ${words} escape RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "e2e_input_frames failed (${rc})")
  endif()
endfunction()

# e2e_golden_frame(<fixture>): runs data/<fixture>.wadkit without a display
# with "-screenshot", expects "> started" and "> finish" in its output, and
# compares the frame with golden/<fixture>.png within a small tolerance that
# absorbs rasteriser differences at edges.
function(e2e_golden_frame name)
  e2e_build_fixture(${name} game)
  set(actual ${WORK}/${name}.png)
  set(golden ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/golden/${name}.png)
  file(REMOVE_RECURSE ${WORK}/data ${actual})
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
          ${EXE} -game ${game} -screenshot ${actual})
  e2e_expect("${out}" "> started" "> finish")
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
  endif()
endfunction()

# xvfb-run's arguments for the tests on a real X server. The server must not
# reset when its last client leaves: SDL and the probes' tools connect and
# leave again, and a client arriving during the reset was refused now and then
# on a busy machine (the game then found no display at all).
set(E2E_XVFB_ARGS -a -s "-noreset -screen 0 1024x768x24")

# Runs ${WORK}/probe.sh under xvfb-run with the executable, the game, the work
# folder and the X11 pixel tool (XVFB_RUN, EXE, game and tool set by the
# caller); the game's output goes to OUT. A failing probe stops the test with
# WHAT, the exit code, the last pixel the probe read and the game's output.
function(e2e_run_x11_probe out what)
  # The probe starts the game in the background, so its first look at the
  # game's output could come before the redirection has emptied the last
  # run's: that output goes first.
  file(REMOVE ${WORK}/pixel.txt ${WORK}/game.log)
  execute_process(COMMAND ${XVFB_RUN} ${E2E_XVFB_ARGS} sh ${WORK}/probe.sh ${EXE} ${game} ${WORK} ${tool}
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 240)
  file(READ ${WORK}/game.log log)
  if(NOT rc EQUAL 0)
    set(pixel "(never read)")
    if(EXISTS ${WORK}/pixel.txt)
      file(READ ${WORK}/pixel.txt pixel)
    endif()
    message(FATAL_ERROR "${what} (${rc}); last pixel read: ${pixel}\n${o}${e}\ngame output:\n${log}")
  endif()
  set(${out} "${log}" PARENT_SCOPE)
endfunction()
