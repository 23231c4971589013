# The maze's guard where there is no virtual desktop: the level tester
# (runner/game_level_tester.cpp) in a maze fixture room on a real X server
# (xvfb-run) with no play script, so display_mouse_get_x/y read and
# display_mouse_set moves the system's cursor, which nothing else moves. The
# tester puts a wall under the cursor (the guard warps the cursor back to
# where it was, and the room goes on), then a hazard (the room restarts);
# nothing fails on the way.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)
find_program(XVFB_RUN xvfb-run)
if(NOT XVFB_RUN)
  message(STATUS "SKIPPED: xvfb-run is missing (scripts/setup.sh installs what it needs)")
  return()
endif()

set(fx_rooms "")
set(wall "")
foreach(y RANGE 100 388 32)
  list(APPEND wall "300,${y},objBlock")
endforeach()
fx_room(rm_fx_maze NOFLOOR VIEW WIDTH 1600 "0,0,objMouseAgainstWall" "0,0,objInput"
        "400,20,objCountdown,kvl_RoomCC_rMouse_countdown_Create" ${wall}
        "500,300,objDeadlyBlock" "700,300,objBlock" "100,100,objMouseTrigger1" "100,450,objMouseTrigger2")
platform_rooms()

platform_run(guard rm_fx_maze TESTER obj_level_tester FRAMES 20 SCENARIO no_desktop X_SERVER)
e2e_expect_not("${guard_OUT}" "ERROR")
e2e_expect_in_order("the guard on the system's cursor" "${guard_OUT}" "> desktop the system's"
                    "\n> cursor on a wall 1\n> 6 " "\n> 10 " "\n> tester made at frame 10 " "\n> 1 ")
string(REGEX MATCHALL "tester made" made "${guard_OUT}")
list(LENGTH made made)
if(NOT made EQUAL 2)
  message(FATAL_ERROR "guard: the room started ${made} times, expected twice (once, then the hazard's restart):\n${guard_OUT}")
endif()
