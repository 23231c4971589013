# "-profiledump prof.txt 1": a bare name lands in the save area. The game
# calls a script that catches an error once a frame, changes room on frame
# 15 and ends on frame 30; the report lists the script and the frame's stages
# once each, with their calls per frame, and its layout reads back.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(profile_dump game)
file(REMOVE_RECURSE ${WORK}/data)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -profiledump prof.txt 1)
e2e_expect("${out}" "> frame 30, caught 1" "Dumping profile data to ${WORK}/data/e2e_profile_dump/prof.txt")
e2e_expect_not("${out}" "FAILED to open file")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_profile_report ${WORK}/data/e2e_profile_dump/prof.txt
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the report does not read back (${rc}): ${e}\nrun output:\n${out}")
endif()
# Every frame ran its step, its alarms, its mouse pass and its presentation
# (the two frames that changed room or ended the game drew nothing); the
# script and the step's code ran once a frame, the try's hook too.
foreach(row "frames 30" "\n[DoAStep] 1.000\n" "\n[HandleAlarm] 1.000\n" "\n[HandleMouse] 1.000\n"
        "\n[Start_Frame] 1.000\n" "\n[End_Frame] 1.000\n" "\n[DrawRoom] 0.933\n" "\nkvl_Script_work 1.000\n"
        "\nkvl_Object_obj_ctl_Step_0 1.000\n" "\n@@try_hook@@ 1.000\n" "\nroom_goto_next 0.033\n")
  string(FIND "${report}" "${row}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the report has no row \"${row}\":\n${report}")
  endif()
endforeach()
