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

# e2e_run_default_game(<expected exit code> <output var> ARG...): driftglass
# on the default game beside it with the arguments, run from outside the
# build folder: a current folder inside the game's folder would hide the
# game's own files (its tables under scripts/, drifters.csv) from it.
function(e2e_run_default_game expected out)
  execute_process(COMMAND ${EXE} ${ARGN} WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT "${rc}" STREQUAL "${expected}")
    message(FATAL_ERROR "${EXE} ${ARGN}: exit code ${rc}, expected ${expected}\n${o}${e}")
  endif()
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

# e2e_title_game(): writes ${WORK}/title_game.wadkit, the title room's test
# game: the default game's description with its room order starting at room
# 30, the title room of the drifters that tests/e2e/data/title_room.wadkit adds
# after the game's 30 slots, at the title's window size, for the tests of the
# title room's objects (their descriptions include it, built with -I ${WORK});
# e2e_title_files places the files the room reads beside it.
function(e2e_title_game)
  file(READ ${CONTENT_DIR}/driftglass.wadkit text)
  string(REGEX REPLACE " rooms=[0-9,]+" " rooms=30" text "${text}")
  string(REPLACE " width=800 height=608 " " width=1024 height=576 " text "${text}")
  file(READ ${DATA_DIR}/title_room.wadkit room)
  file(MAKE_DIRECTORY ${WORK})
  file(WRITE ${WORK}/title_game.wadkit "${text}${room}")
endfunction()

# e2e_caption_game(SOURCE): builds tests/e2e/data/SOURCE.wadkit (a caption
# table's game over the title room) into ${WORK}/SOURCE.win with the title
# room's files beside it and 30 frames of Escape in ${WORK}/escape.bin;
# e2e_caption_frame(SOURCE CAPTIONS SHOT [NOT...]) writes CAPTIONS as the
# room's caption table, runs the game into the screenshot SHOT and checks it
# ends cleanly with none of the texts NOT (nor the library's warnings) said;
# its output is left in out.
function(e2e_caption_game source)
  e2e_title_game()
  execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${DATA_DIR}/../../../content -I ${BUILD_DIR}/content
                          ${DATA_DIR}/${source}.wadkit ${WORK}/${source}.win
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${source} failed (${rc}):\n${o}${e}")
  endif()
  e2e_title_files(drifters.csv title.json floor.bin)
  e2e_escape_frames(${WORK}/escape.bin 30)
endfunction()
function(e2e_caption_frame source captions shot)
  file(WRITE ${WORK}/captions.csv "${captions}")
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
          XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/${source}.win -playback ${WORK}/escape.bin
          -screenshot ${shot})
  e2e_expect("${out}" "###game_end###0")
  e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:" ${ARGN})
  set(out "${out}" PARENT_SCOPE)
endfunction()

# e2e_title_files(NAME...): copies the named files the title room reads
# beside its data file (drifters.csv, title.json, captions.csv from
# tests/e2e/data/title/, floor.bin from the art) into ${WORK}.
function(e2e_title_files)
  foreach(name ${ARGN})
    if(name STREQUAL "floor.bin")
      file(COPY ${BUILD_DIR}/content/floor.bin DESTINATION ${WORK})
    else()
      file(COPY ${DATA_DIR}/title/${name} DESTINATION ${WORK})
    endif()
  endforeach()
endfunction()

# e2e_vorozera_captions_data(): the title game (e2e_title_game) and
# ${WORK}/captions.win built from tests/e2e/data/vorozera_captions.wadkit, the
# title room whose obj_caption draws the captions.csv written beside it.
function(e2e_vorozera_captions_data)
  e2e_title_game()
  execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${DATA_DIR}/../../../content -I ${BUILD_DIR}/content
                          ${DATA_DIR}/vorozera_captions.wadkit ${WORK}/captions.win
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit vorozera_captions failed (${rc}):\n${o}${e}")
  endif()
endfunction()

# e2e_game_rooms(SLOT9 [ROOM...]): writes ${WORK}/game_rooms.wadkit, the
# default game's 30 room slots by name (content/rooms.wadkit, without their
# instances and code) with the room line SLOT9 in slot 9 and the room lines
# ROOM after them, for the tests that run the game's code in rooms of its
# indices.
function(e2e_game_rooms slot9)
  file(STRINGS ${CONTENT_DIR}/rooms.wadkit lines REGEX "^room ")
  set(rooms "")
  set(slot 0)
  foreach(line ${lines})
    if(slot EQUAL 30)
      break()
    endif()
    string(REGEX MATCH "^room [^ ]+" room "${line}")
    if(slot EQUAL 9)
      set(room "${slot9}")
    endif()
    string(APPEND rooms "${room}\n")
    math(EXPR slot "${slot} + 1")
  endforeach()
  foreach(room ${ARGN})
    string(APPEND rooms "${room}\n")
  endforeach()
  file(WRITE ${WORK}/game_rooms.wadkit "${rooms}")
endfunction()

# e2e_game_flow_program(<out> <game> <data>): runs the game flow's program
# (the runner linked with the game's compiled code and the testers of
# e2e_game_flow and e2e_game_play) on the data file <game>, on the fixed
# clock from a fixed local time, without a display, a sound card or an
# analytics key, with <data> as its XDG_DATA_HOME; <out> gets the output,
# <out>_RC the exit code.
function(e2e_game_flow_program out game data)
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u DRIFTGLASS_ANALYTICS_KEY SDL_VIDEODRIVER=offscreen
                          SDL_AUDIODRIVER=none XDG_DATA_HOME=${data} TZ=UTC "KORVANE_LOCAL_TIME=2026-03-14 21:30:00"
                          ${BUILD_DIR}/tests/e2e_game_flow_runner -game ${game} -fixedclock
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 300)
  set(${out} "${o}${e}" PARENT_SCOPE)
  set(${out}_RC "${rc}" PARENT_SCOPE)
endfunction()

# e2e_expect_golden(<actual> <golden> <what>): the PNG <actual> must match
# <golden> within the tolerance the game's frames take (6 a channel, at most
# 64 pixels), which absorbs rasteriser differences at edges.
function(e2e_expect_golden actual golden what)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 6 64
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the frame ${actual} differs from ${golden} (${rc}):\n${o}${e}")
  endif()
endfunction()

# e2e_expect_printed(<output> <expected file>): the output's lines that start
# with "> " must be the file's, line for line; when they are not, they are
# written to ${WORK}/actual.txt.
function(e2e_expect_printed out expected_file)
  # ";" would split the list of lines: it travels as a placeholder.
  string(REPLACE ";" "@semicolon@" text "${out}")
  string(REGEX MATCHALL "(^|\n)> [^\n]*" lines "${text}")
  string(REPLACE "\n" "" lines "${lines}")
  string(REPLACE ";" "\n" actual "${lines}")
  string(REPLACE "@semicolon@" ";" actual "${actual}")
  file(READ ${expected_file} expected)
  string(STRIP "${expected}" expected)
  string(STRIP "${actual}" actual)
  if(NOT actual STREQUAL expected)
    file(WRITE ${WORK}/actual.txt "${actual}\n")
    message(FATAL_ERROR "the printed lines differ from ${expected_file}: see ${WORK}/actual.txt")
  endif()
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
