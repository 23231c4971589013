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
#
# Variables: EXE, PLAYSCRIPT and WORK (set by tests/CMakeLists.txt).
include_guard()

function(game_run name)
  cmake_parse_arguments(PARSE_ARGV 1 G "KEEP_DATA" "SCRIPT;SCRIPT_TEXT;GAME;LOCAL_TIME;PLAYER;EXIT;FRAMES" "ENV;ARGS")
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

# expect_save(NAME ROOM [PATH=VALUE...]): the save's room and members.
function(expect_save name room)
  game_save_text(${name} Congrat_this_is_your_save_file_and_you_can_delete_it_right_now saved)
  string(JSON got ERROR_VARIABLE bad GET "${saved}" room)
  if(bad OR NOT got STREQUAL "@ref room(${room})")
    message(FATAL_ERROR "${name}: the save's room is ${got}, expected ${room} (${bad}):\n${saved}")
  endif()
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 path)
    list(GET pair 1 want)
    string(REPLACE "." ";" path "${path}")
    string(JSON got ERROR_VARIABLE bad GET "${saved}" ${path})
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${name}: the save's ${path} is \"${got}\", expected \"${want}\":\n${saved}")
    endif()
  endforeach()
  set(${name}_SAVE "${saved}" PARENT_SCOPE)
endfunction()
