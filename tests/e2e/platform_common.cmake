# What the platform tests share (game_platform.cmake, game_chapter.cmake):
# the default game's description with the testers' code and objects, fixture
# rooms after the game's own, a run starting in one room with a tester
# placed first in it, and the checks of the tester's lines by step.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_testers.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include game_code.wadkit\n" "include game_code.wadkit\n${GAME_TESTER_CODE}" description "${description}")
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_platform_tester visible=0 event=create,0,kvl_Object_obj_platform_tester_Create_0 event=step,1,kvl_Object_obj_platform_tester_Step_1 event=step,0,kvl_Object_obj_platform_tester_Step_0
object obj_chapter_tester parent=obj_light visible=0 event=precreate,0,kvl_Object_obj_chapter_tester_CleanUp_0 event=create,0,kvl_Object_obj_chapter_tester_Create_0 event=step,1,kvl_Object_obj_chapter_tester_Step_1 event=step,0,kvl_Object_obj_chapter_tester_Step_0 event=cleanup,0,kvl_Object_obj_chapter_tester_CleanUp_0
object obj_level_tester visible=0 event=create,0,kvl_Object_obj_level_tester_Create_0 event=step,1,kvl_Object_obj_level_tester_Step_1
" description "${description}")
# The cloud stand-in: a block-sized cloud that keeps its place (the game's
# own bobs, e2e_game_scenery).
file(READ ${CONTENT_DIR}/objects.wadkit objects)
string(REGEX REPLACE "\nobject objCloud [^\n]*\n" "\nobject objCloud sprite=70\n" objects "${objects}")
file(WRITE ${WORK}/objects.wadkit "${objects}")

# The fixture rooms, after the game's 31 slots: the floor of 25 blocks at
# y 536 (a standing player's y is 504), then each room's own.
set(next_id 100600)
# fx_room(NAME [NOFLOOR] [VIEW] [SPEED N] [WIDTH N] [CODE C] [COLOUR 0xAABBGGRR] INSTANCE...)
function(fx_room name)
  cmake_parse_arguments(PARSE_ARGV 1 R "NOFLOOR;VIEW" "SPEED;WIDTH;CODE;COLOUR" "")
  if(NOT DEFINED R_COLOUR)
    set(R_COLOUR 0xFF000000)
  endif()
  set(instances "")
  set(ids "")
  if(NOT R_NOFLOOR)
    foreach(x RANGE 0 768 32)
      list(APPEND R_UNPARSED_ARGUMENTS "${x},536,objBlock")
    endforeach()
  endif()
  foreach(inst ${R_UNPARSED_ARGUMENTS})
    string(REPLACE "," ";" parts "${inst}")
    list(LENGTH parts n)
    list(GET parts 0 1 2 head)
    string(REPLACE ";" "," head "${head}")
    if(n GREATER 3)
      # The instance's settings, run before its Create.
      list(GET parts 3 code)
      string(APPEND instances " instance=${head},${next_id},-1,${code}")
    else()
      string(APPEND instances " instance=${head},${next_id}")
    endif()
    list(APPEND ids ${next_id})
    math(EXPR next_id "${next_id} + 1")
  endforeach()
  list(JOIN ids "," ids)
  if(NOT DEFINED R_SPEED)
    set(R_SPEED 60)
  endif()
  if(NOT DEFINED R_WIDTH)
    set(R_WIDTH 800)
  endif()
  set(code "")
  if(DEFINED R_CODE)
    set(code " code=${R_CODE}")
  endif()
  set(view "")
  if(R_VIEW)
    set(view " views=1 view=0,0,800,608,0,0,800,608")
  endif()
  set(fx_rooms "${fx_rooms}room ${name} width=${R_WIDTH} height=608 speed=${R_SPEED}${view}${code}${instances}
layer 1 name=Background id=1 depth=200 sprite=-1 colour=${R_COLOUR}
layer 2 name=Instances id=2 depth=0 instances=${ids}
" PARENT_SCOPE)
  set(next_id ${next_id} PARENT_SCOPE)
endfunction()

# platform_rooms([REPLACE ROOM...]): the game's rooms and the fixture rooms
# after them, each game room named taking the fixture room of its name in
# its slot; then the slots by name, for the header's room order.
macro(platform_rooms)
  cmake_parse_arguments(PR "" "" "REPLACE" ${ARGN})
  file(READ ${CONTENT_DIR}/rooms.wadkit game_rooms)
  foreach(r ${PR_REPLACE})
    string(REGEX MATCH "room ${r} [^\n]*\nlayer 1[^\n]*\nlayer 2[^\n]*\n" own "${fx_rooms}")
    string(REPLACE "${own}" "" fx_rooms "${fx_rooms}")
    string(REGEX REPLACE "room ${r} [^\n]*\nlayer 1[^\n]*\nlayer 2[^\n]*\n" "${own}" game_rooms "${game_rooms}")
  endforeach()
  set(slot 0)
  string(REGEX MATCHALL "(^|\n)room [^ \n]+" slots "${game_rooms}${fx_rooms}")
  foreach(line ${slots})
    string(REGEX REPLACE ".*room " "" name "${line}")
    set(slot_${name} ${slot})
    math(EXPR slot "${slot} + 1")
  endforeach()
endmacro()

# platform_run(NAME ROOM [SCRIPT "TEXT"] [FRAMES N] [SCENARIO S] [EXIT CODE] [TESTER OBJECT]
#              [LOCAL_TIME "YYYY-MM-DD HH:MM:SS"] [DEBUG_MODE] [X_SERVER] [ENV VAR=VALUE...]):
# a run starting in ROOM with the tester placed first in it, from the fixed
# local time (2026-03-14 21:30:00 unless given), in the engine's debug mode
# when asked (the header's quiet bit clear); NAME_OUT is its output,
# NAME_FRAME its last frame. With X_SERVER it runs on a real X server that
# xvfb-run starts (XVFB_RUN, found by the caller), with SDL's X11 driver
# instead of the offscreen one.
function(platform_run name room)
  cmake_parse_arguments(PARSE_ARGV 2 P "DEBUG_MODE;X_SERVER" "SCRIPT;FRAMES;SCENARIO;EXIT;TESTER;LOCAL_TIME" "ENV")
  if(NOT DEFINED P_LOCAL_TIME)
    set(P_LOCAL_TIME "2026-03-14 21:30:00")
  endif()
  set(P_DESCRIPTION "${description}")
  if(P_DEBUG_MODE)
    string(REPLACE " quiet=1 " " quiet=0 " P_DESCRIPTION "${P_DESCRIPTION}")
  endif()
  if(NOT DEFINED P_TESTER)
    set(P_TESTER obj_platform_tester)
  endif()
  set(dir ${WORK}/${name})
  file(MAKE_DIRECTORY ${dir}/data)
  set(rooms "${game_rooms}${fx_rooms}")
  string(REGEX MATCH "room ${room} [^\n]*\nlayer 1[^\n]*\nlayer 2[^\n]*\n" block "${rooms}")
  if(NOT block)
    message(FATAL_ERROR "no room ${room}")
  endif()
  string(REGEX REPLACE "^(room ${room} [^\n]*speed=[0-9]+( views=1 view=[^ ]+)?)" "\\1 instance=0,0,${P_TESTER},100999"
         placed "${block}")
  string(REPLACE "instances=" "instances=100999," placed "${placed}")
  string(REPLACE "${block}" "${placed}" rooms "${rooms}")
  file(WRITE ${dir}/rooms.wadkit "${rooms}")
  file(COPY ${WORK}/objects.wadkit DESTINATION ${dir})
  string(REGEX REPLACE " rooms=[0-9,]+" " rooms=${slot_${room}}" text "${P_DESCRIPTION}")
  file(WRITE ${dir}/platform.wadkit "${text}")
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${dir}/platform.wadkit ${dir}/platform.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
  set(args -game ${dir}/platform.win -fixedclock -screenshot ${dir}/frame.png)
  if(DEFINED P_FRAMES)
    list(APPEND args -frames ${P_FRAMES})
  endif()
  if(DEFINED P_SCRIPT)
    file(WRITE ${dir}/script.play "${P_SCRIPT}")
    execute_process(COMMAND ${PLAYSCRIPT} ${dir}/script.play ${dir}/frames.bin
      RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "playscript ${name} failed (${rc}):\n${o}${e}")
    endif()
    list(APPEND args -playback ${dir}/frames.bin)
  endif()
  if(NOT DEFINED P_EXIT)
    set(P_EXIT 0)
  endif()
  set(display -u DISPLAY -u WAYLAND_DISPLAY -u DRIFTGLASS_ANALYTICS_KEY SDL_VIDEODRIVER=offscreen)
  if(P_X_SERVER)
    # SDL's X11 driver reaches D-Bus, which keeps a buffer to the end (the
    # sanitizer build's leak checker is told so).
    set(display ${XVFB_RUN} ${E2E_XVFB_ARGS} env -u WAYLAND_DISPLAY -u DRIFTGLASS_ANALYTICS_KEY SDL_VIDEODRIVER=x11
        LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp)
  endif()
  execute_process(COMMAND env ${display}
                          SDL_AUDIODRIVER=none XDG_DATA_HOME=${dir}/data TZ=UTC "KORVANE_LOCAL_TIME=${P_LOCAL_TIME}"
                          "PLATFORM_SCENARIO=${P_SCENARIO}" "CHAPTER_SCENARIO=${P_SCENARIO}" "LEVEL_SCENARIO=${P_SCENARIO}" ${P_ENV} ${BUILD_DIR}/tests/e2e_game_flow_runner ${args}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 120)
  file(WRITE ${dir}/output.txt "${o}${e}")
  if(NOT "${rc}" STREQUAL "${P_EXIT}")
    message(FATAL_ERROR "${name}: exit code ${rc}, expected ${P_EXIT}:\n${o}${e}")
  endif()
  set(${name}_OUT "${o}${e}" PARENT_SCOPE)
  set(${name}_FRAME ${dir}/frame.png PARENT_SCOPE)
endfunction()

# step_line(NAME STEP OUT): the tester's line of that step, without "> N ".
function(step_line name step out)
  string(REGEX MATCH "\n> ${step} ([^\n]*)" line "\n${${name}_OUT}")
  if(NOT line)
    message(FATAL_ERROR "${name}: no line of step ${step}:\n${${name}_OUT}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# expect_steps(NAME "STEP|REGEX" ...): each step's line matches its regex.
function(expect_steps name)
  foreach(pair ${ARGN})
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} step)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${pair}" ${bar} -1 want)
    step_line(${name} ${step} got)
    if(NOT got MATCHES "${want}")
      message(FATAL_ERROR "${name}, step ${step}: \"${got}\" does not match \"${want}\"")
    endif()
  endforeach()
endfunction()

# A number of the line: "p X Y ...", "h...", by its prefix.
set(num "-?[0-9]+(\\.[0-9]+)?")

