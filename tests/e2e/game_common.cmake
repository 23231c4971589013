# What the game's wired tests share: a run of the real driftglass that
# repeats exactly. It replays a play script (tools/playscript), runs on the
# fixed clock from a fixed local date and time, without a display or a sound
# card, with its own save area, and keeps what the checks read: the output,
# the last frame and the save files.
#
#   include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
#   game_run(NAME
#            [SCRIPT FILE | SCRIPT_TEXT "TEXT"]  the play script (none: no input at all)
#            [GAME FILE]              a data file (default: the game beside driftglass)
#            [LOCAL_TIME "YYYY-MM-DD HH:MM:SS"]  the run's start (default 2026-03-14 21:30:00)
#            [PLAYER NAME]            USER and USERNAME (default "player")
#            [EXIT CODE]              the exit code the run must end with (default 0)
#            [FRAMES N]               the run ends after N frames, as closing the window does
#            [SHOTS STEP]             "-roomshots": STEP frames into each room, its frame and
#                                     its save files kept in ${WORK}/NAME/shots
#            [KEEP_DATA]              start from the save area the last run of NAME left
#                                     (or the files game_put_file put there)
#            [ENV VAR=VALUE...]       more environment for driftglass
#            [ARGS ARG...])           more arguments for driftglass
#
# A run works in ${WORK}/NAME: frames.bin (the compiled script), data/ (its
# XDG_DATA_HOME, so the save area is data/<the game's folder>/), frame.png
# (the frame last presented), stdout.txt and stderr.txt. It sets, in the
# caller's scope, NAME_STDOUT (the output: show_debug_message's lines), NAME_STDERR,
# NAME_FRAME (frame.png's path, "" when none was written) and NAME_DATA.
# game_save_text(NAME FILE OUT) reads a save file the run left (FILE relative
# to the game's save area) into OUT; game_lines(NAME OUT) lists the output's
# lines that start with "> " (what the game printed), in order;
# expect_save(NAME ROOM [PATH=VALUE...]) reads the save file the run left and
# checks its room and the members named (a path of JSON keys and indices
# joined by "."), setting NAME_SAVE to its text;
# game_put_file(NAME FILE TEXT) writes a file into the save area of the
# default game's description (Driftglass) that the next run of NAME with
# KEEP_DATA starts from.
# For a run with SHOTS: expect_route(NAME ROOM...) checks the rooms it
# started, in order, and prints them; expect_room_save(NAME N ROOM
# [PATH=VALUE...]) checks the save file as it was in the Nth of them (the
# save after the room before); expect_room_frames(NAME PREFIX [N...])
# compares each room's frame (or only those of the Nth rooms) with
# golden/PREFIX_NN_ROOM.png.
#
# Variables: EXE, PLAYSCRIPT and WORK (set by tests/CMakeLists.txt).
include_guard()

# Builds ${WORK}/debug/debug_game.win: the default game's description with its
# header's quiet flag cleared, so the game starts in debug mode.
function(game_make_debug_data)
  file(READ ${CONTENT_DIR}/driftglass.wadkit description)
  string(REPLACE " quiet=1 " " quiet=0 " description "${description}")
  file(MAKE_DIRECTORY ${WORK}/debug)
  file(WRITE ${WORK}/debug/debug_game.wadkit "${description}")
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${WORK}/debug/debug_game.wadkit
                          ${WORK}/debug/debug_game.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit debug_game failed (${rc}):\n${o}${e}")
  endif()
endfunction()

function(game_run name)
  cmake_parse_arguments(PARSE_ARGV 1 G "KEEP_DATA" "SCRIPT;SCRIPT_TEXT;GAME;LOCAL_TIME;PLAYER;EXIT;FRAMES;SHOTS" "ENV;ARGS")
  set(dir ${WORK}/${name})
  if(G_KEEP_DATA)
    file(REMOVE ${dir}/frames.bin ${dir}/frame.png ${dir}/stdout.txt ${dir}/stderr.txt)
  else()
    file(REMOVE_RECURSE ${dir})
  endif()
  file(MAKE_DIRECTORY ${dir}/data)
  if(NOT DEFINED G_LOCAL_TIME)
    set(G_LOCAL_TIME "2026-03-14 21:30:00")
  endif()
  if(NOT DEFINED G_PLAYER)
    set(G_PLAYER player)
  endif()
  if(NOT DEFINED G_EXIT)
    set(G_EXIT 0)
  endif()

  set(args -fixedclock -screenshot ${dir}/frame.png)
  if(DEFINED G_FRAMES)
    list(APPEND args -frames ${G_FRAMES})
  endif()
  file(REMOVE_RECURSE ${dir}/shots)
  if(DEFINED G_SHOTS)
    file(MAKE_DIRECTORY ${dir}/shots)
    list(APPEND args -roomshots ${dir}/shots ${G_SHOTS})
  endif()
  if(DEFINED G_SCRIPT_TEXT)
    set(G_SCRIPT ${dir}/script.play)
    file(WRITE ${G_SCRIPT} "${G_SCRIPT_TEXT}")
  endif()
  if(DEFINED G_SCRIPT)
    execute_process(COMMAND ${PLAYSCRIPT} ${G_SCRIPT} ${dir}/frames.bin
      RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "playscript ${G_SCRIPT} failed (${rc}):\n${o}${e}")
    endif()
    list(APPEND args -playback ${dir}/frames.bin)
  endif()
  # The game's folder is the current one, so its relative names mean the
  # same whoever runs the test.
  if(DEFINED G_GAME)
    list(PREPEND args -game ${G_GAME})
    get_filename_component(cwd ${G_GAME} DIRECTORY)
  else()
    get_filename_component(cwd ${EXE} DIRECTORY)
  endif()

  execute_process(
    COMMAND env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
            XDG_DATA_HOME=${dir}/data TZ=UTC "KORVANE_LOCAL_TIME=${G_LOCAL_TIME}" USER=${G_PLAYER}
            USERNAME=${G_PLAYER} ${G_ENV} ${EXE} ${args} ${G_ARGS}
    WORKING_DIRECTORY ${cwd}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  file(WRITE ${dir}/stdout.txt "${out}")
  file(WRITE ${dir}/stderr.txt "${err}")
  if(NOT "${rc}" STREQUAL "${G_EXIT}")
    message(FATAL_ERROR "${name}: driftglass ${args} ${G_ARGS}: exit code ${rc}, expected ${G_EXIT}\n${out}${err}")
  endif()
  set(${name}_STDOUT "${out}" PARENT_SCOPE)
  set(${name}_STDERR "${err}" PARENT_SCOPE)
  set(${name}_DATA ${dir}/data PARENT_SCOPE)
  if(EXISTS ${dir}/frame.png)
    set(${name}_FRAME ${dir}/frame.png PARENT_SCOPE)
  else()
    set(${name}_FRAME "" PARENT_SCOPE)
  endif()
endfunction()

# game_save_text(NAME FILE OUT): the save file FILE of the game's save area
# (the one folder the run made in its XDG_DATA_HOME); fails when it is missing.
function(game_save_text name file out)
  file(GLOB areas LIST_DIRECTORIES true ${WORK}/${name}/data/*)
  foreach(area ${areas})
    if(EXISTS ${area}/${file})
      file(READ ${area}/${file} text)
      set(${out} "${text}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name}: no save file ${file} in ${WORK}/${name}/data (areas: ${areas})")
endfunction()

# game_lines(NAME OUT): the lines the game printed ("> " first), as a list.
# Semicolons and brackets in them would split the list: they stay as the
# placeholders @semicolon@, @open@ and @close@.
function(game_lines name out)
  set(text "${${name}_STDOUT}")
  string(REPLACE ";" "@semicolon@" text "${text}")
  string(REPLACE "[" "@open@" text "${text}")
  string(REPLACE "]" "@close@" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" all "${text}")
  set(lines "")
  foreach(line ${all})
    if(line MATCHES "^> ")
      list(APPEND lines "${line}")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# game_put_file(NAME FILE TEXT): FILE (relative to the save area) holding
# TEXT, in the save area of the default game's description.
function(game_put_file name file text)
  set(path ${WORK}/${name}/data/Driftglass/${file})
  get_filename_component(folder ${path} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${path} "${text}")
endfunction()

# The save text's room and members (WHAT names it in a failure).
function(game_check_save what saved room)
  string(JSON got ERROR_VARIABLE bad GET "${saved}" room)
  if(bad OR NOT got STREQUAL "@ref room(${room})")
    message(FATAL_ERROR "${what}: the save's room is ${got}, expected ${room} (${bad}):\n${saved}")
  endif()
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 path)
    list(GET pair 1 want)
    string(REPLACE "." ";" path "${path}")
    string(JSON got ERROR_VARIABLE bad GET "${saved}" ${path})
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${what}: the save's ${path} is \"${got}\", expected \"${want}\":\n${saved}")
    endif()
  endforeach()
endfunction()

# expect_save(NAME ROOM [PATH=VALUE...]): the save's room and members.
function(expect_save name room)
  game_save_text(${name} Congrat_this_is_your_save_file_and_you_can_delete_it_right_now saved)
  game_check_save(${name} "${saved}" ${room} ${ARGN})
  set(${name}_SAVE "${saved}" PARENT_SCOPE)
endfunction()

# The rooms a run with SHOTS started ("Room start NN: ROOM in frame F"), in
# order, into OUT.
function(game_route name out)
  string(REGEX MATCHALL "Room start [0-9]+: [A-Za-z0-9_]+" starts "${${name}_STDOUT}")
  string(REGEX REPLACE "Room start [0-9]+: " "" rooms "${starts}")
  set(${out} "${rooms}" PARENT_SCOPE)
endfunction()

# expect_route(NAME ROOM...): the run started exactly these rooms, in this
# order; a failure names the first room that differs.
function(expect_route name)
  game_route(${name} passed)
  string(REPLACE ";" " -> " shown "${passed}")
  message(STATUS "${name}: rooms passed: ${shown}")
  set(want ${ARGN})
  list(LENGTH passed n_passed)
  list(LENGTH want n_want)
  set(i 0)
  while(i LESS n_want)
    list(GET want ${i} w)
    math(EXPR place "${i} + 1")
    if(i GREATER_EQUAL n_passed)
      message(FATAL_ERROR "${name}: the run ended before room ${place} of the route, ${w} (passed: ${shown})")
    endif()
    list(GET passed ${i} p)
    if(NOT p STREQUAL w)
      message(FATAL_ERROR "${name}: room ${place} of the route is ${p}, expected ${w} (passed: ${shown})")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(n_passed GREATER n_want)
    list(GET passed ${n_want} extra)
    message(FATAL_ERROR "${name}: the run went on past the route's end into ${extra} (passed: ${shown})")
  endif()
endfunction()

# The run's Nth room start (from 1) as "NN_ROOM", the stem of its shots.
function(game_room_stem name n out)
  game_route(${name} passed)
  math(EXPR i "${n} - 1")
  list(GET passed ${i} room)
  if(n LESS 10)
    set(n 0${n})
  endif()
  set(${out} ${n}_${room} PARENT_SCOPE)
endfunction()

# expect_room_save(NAME N ROOM [PATH=VALUE...]): the save file as the Nth
# room's shot kept it; NAME_SAVE is its text.
function(expect_room_save name n room)
  game_room_stem(${name} ${n} stem)
  set(path ${WORK}/${name}/shots/${stem}/Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${name}: no save file kept in room ${n} (${stem})")
  endif()
  file(READ ${path} saved)
  game_check_save("${name} in room ${n} (${stem})" "${saved}" ${room} ${ARGN})
  set(${name}_SAVE "${saved}" PARENT_SCOPE)
endfunction()

# expect_room_frames(NAME PREFIX [N...]): each room's frame (the Nth rooms'
# only, when given) against golden/PREFIX_NN_ROOM.png.
function(expect_room_frames name prefix)
  set(numbers ${ARGN})
  if(NOT numbers)
    game_route(${name} passed)
    list(LENGTH passed count)
    foreach(n RANGE 1 ${count})
      list(APPEND numbers ${n})
    endforeach()
  endif()
  foreach(n ${numbers})
    game_room_stem(${name} ${n} stem)
    set(shot ${WORK}/${name}/shots/${stem}.png)
    if(NOT EXISTS ${shot})
      message(FATAL_ERROR "${name}: no frame kept in room ${n} (${stem}): the room lasted too few frames")
    endif()
    e2e_expect_golden(${shot} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/golden/${prefix}_${stem}.png "${name}: room ${n}")
  endforeach()
endfunction()

# ---- the playthrough's pieces: one run a stretch of the game, every room's
# frame and save kept 60 frames into it (SHOTS 60).
# playthrough_boot: the boot's twelve rows, a press each (the first room
# starts at frame 46). playthrough_between: Enter every few frames, so the
# console's lines between two rooms end at once, then a pause, so that the
# next room has started before its play. playthrough_rows: four presses for
# the rows of a console file.
set(playthrough_boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND playthrough_boot "key tap 13\nwait 1\n")
endforeach()
set(playthrough_between "")
foreach(i RANGE 1 10)
  string(APPEND playthrough_between "key tap 13\nwait 3\n")
endforeach()
string(APPEND playthrough_between "wait 60\n")
set(playthrough_rows "")
foreach(i RANGE 1 4)
  string(APPEND playthrough_rows "key tap 13\nwait 1\n")
endforeach()

# playthrough_answer(OUT WORD BACK): BACK backspaces (what the play script's
# own typed text still holds), WORD typed and Enter, the word rubbed out of
# the script's text again, then playthrough_between.
function(playthrough_answer out word back)
  string(ASCII 8 bs)
  string(REPEAT "${bs}" ${back} before)
  string(LENGTH "${word}" n)
  string(REPEAT "${bs}" ${n} after)
  set(${out} "${${out}}type \"${before}${word}\"\nwait 2\nkey tap 13\ntype \"${after}\"\n${playthrough_between}" PARENT_SCOPE)
endfunction()

# playthrough_command(OUT TEXT WAIT): TEXT typed and Enter, WAIT frames, the
# text rubbed out of the script's text.
function(playthrough_command out text wait)
  string(ASCII 8 bs)
  string(LENGTH "${text}" n)
  string(REPEAT "${bs}" ${n} after)
  set(${out} "${${out}}type \"${text}\"\nwait 2\nkey tap 13\nwait ${wait}\ntype \"${after}\"\n" PARENT_SCOPE)
endfunction()

# game_glide(OUT X Y ...): the mouse from (glide_x, glide_y) to each (X, Y)
# in turn, at most 16 pixels a frame, as a hand moves it: a frame a step
# after the last ("wait 1"), or, while glide_at is set, at the frames after
# glide_at ("at N"), which it moves on.
macro(game_glide out)
  set(points ${ARGN})
  while(points)
    list(POP_FRONT points tx ty)
    math(EXPR dx "${tx} - ${glide_x}")
    math(EXPR dy "${ty} - ${glide_y}")
    set(ax ${dx})
    set(ay ${dy})
    if(ax LESS 0)
      math(EXPR ax "-${ax}")
    endif()
    if(ay LESS 0)
      math(EXPR ay "-${ay}")
    endif()
    if(ax GREATER ay)
      math(EXPR n "${ax} / 16 + 1")
    else()
      math(EXPR n "${ay} / 16 + 1")
    endif()
    foreach(i RANGE 1 ${n})
      math(EXPR x "${glide_x} + ${dx} * ${i} / ${n}")
      math(EXPR y "${glide_y} + ${dy} * ${i} / ${n}")
      if(DEFINED glide_at)
        math(EXPR glide_at "${glide_at} + 1")
        string(APPEND ${out} "at ${glide_at}\nmouse ${x} ${y}\n")
      else()
        string(APPEND ${out} "mouse ${x} ${y}\nwait 1\n")
      endif()
    endforeach()
    set(glide_x ${tx})
    set(glide_y ${ty})
  endwhile()
endmacro()

# The way to the tree room's test mode: game_tree_save, a save in room 4
# holding the console file "log150220.txt"; game_to_tree, the play script from
# the boot to "mevirak" typed in room 28 (the console opened, the file
# opened, its rows passed): the script's frame 164.
set(game_tree_save "{\"room\":\"@ref room(rCup)\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":true,\"low_vfx\":0,\"map_file\":[{\"name\":\"log150220.txt\",\"csv\":\"anti_005\",\"time\":\"Sat Mar 14 07:00:00 2026\"}],\"tutorial_count\":{\"I\":1,\"II\":1,\"III\":1}}")
string(ASCII 8 game_bs)
string(REPEAT "${game_bs}" 7 game_bs7)
string(REPEAT "${game_bs}" 6 game_bs6)
set(game_to_tree "${playthrough_boot}
at 100
type \"console\"
wait 2
key tap 13
wait 6
type \"${game_bs7}open 1\"
wait 2
key tap 13
wait 4
${playthrough_rows}${playthrough_rows}wait 30
type \"${game_bs6}mevirak\"
wait 2
key tap 13
wait 4
")

# game_tree_run(NAME FRAMES TEXT): from game_tree_save, game_to_tree and then
# TEXT, at noon of the run's day; the file and the tree's room reached.
function(game_tree_run name frames text)
  game_put_file(${name} Congrat_this_is_your_save_file_and_you_can_delete_it_right_now "${game_tree_save}")
  game_run(${name} KEEP_DATA FRAMES ${frames} LOCAL_TIME "2026-03-14 12:00:00" SCRIPT_TEXT "${game_to_tree}${text}")
  e2e_expect_in_order("${name}" "${${name}_STDOUT}" "Console: > open 1" "Driftglass: rTree grows its tree")
  set(${name}_STDOUT "${${name}_STDOUT}" PARENT_SCOPE)
  set(${name}_FRAME "${${name}_FRAME}" PARENT_SCOPE)
endfunction()

# playthrough_run(NAME SAVE PLAY FRAMES [ARG...]): the stretch from the save
# text SAVE ("": a new game), capped at FRAMES frames (so a route that goes
# wrong ends, never hangs), its rooms' frames and saves kept.
function(playthrough_run name save play frames)
  file(REMOVE_RECURSE ${WORK}/${name})
  if(NOT save STREQUAL "")
    game_put_file(${name} Congrat_this_is_your_save_file_and_you_can_delete_it_right_now "${save}")
  endif()
  game_run(${name} KEEP_DATA SCRIPT_TEXT "${play}" FRAMES ${frames} SHOTS 60 ${ARGN})
  set(${name}_STDOUT "${${name}_STDOUT}" PARENT_SCOPE)
  set(${name}_FRAME "${${name}_FRAME}" PARENT_SCOPE)
endfunction()

# playthrough_save(STORED STEM OUT): a save of data/playthrough_STORED.json,
# which holds them by the stem of the room that kept them ("NN_ROOM").
function(playthrough_save name stem out)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/data/playthrough_${name}.json all)
  string(JSON save ERROR_VARIABLE bad GET "${all}" ${stem})
  if(bad)
    message(FATAL_ERROR "data/playthrough_${name}.json holds no save ${stem} (${bad})")
  endif()
  set(${out} "${save}" PARENT_SCOPE)
endfunction()

# playthrough_expect_saves(NAME STORED FROM TO): the saves kept in the run's
# rooms FROM to TO are those of data/playthrough_STORED.json; when they are
# not, the run's own are written to ${WORK}/saves.json.
function(playthrough_expect_saves name stored_name from to)
  set(all "{}")
  set(differ "")
  foreach(n RANGE ${from} ${to})
    game_room_stem(${name} ${n} stem)
    file(READ ${WORK}/${name}/shots/${stem}/Congrat_this_is_your_save_file_and_you_can_delete_it_right_now got)
    string(JSON all SET "${all}" ${stem} "${got}")
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/data/playthrough_${stored_name}.json stored)
    string(JSON want ERROR_VARIABLE bad GET "${stored}" ${stem})
    if(bad)
      list(APPEND differ ${stem})
    else()
      string(JSON same EQUAL "${got}" "${want}")
      if(NOT same)
        list(APPEND differ ${stem})
      endif()
    endif()
  endforeach()
  if(differ)
    file(WRITE ${WORK}/saves.json "${all}\n")
    message(FATAL_ERROR "${name}: the saves of ${differ} differ from data/playthrough_${stored_name}.json (the run's: ${WORK}/saves.json)")
  endif()
endfunction()
