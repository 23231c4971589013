# The harness the game's wired tests stand on, in the real driftglass: a play
# script types "ab", presses Enter and moves the mouse; on the fixed clock
# from a fixed local time the game prints the same state twice in a row, and
# that state is the script's (the typed text, one frame's time a frame, the
# local hour, the mouse through view 0). display_mouse_set moves the cursor
# of the virtual desktop and mouse_x with it, until the script moves the
# mouse again. A file written beside the data file by included_file is found
# where the game looks for it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
e2e_build_fixture(game_harness game)
set(script "type \"ab\"   # frames 0 and 1
mouse 40 30
key tap 13   # down on frame 2
wait 3
mouse 50 20  # frame 7
wait 2
")
game_run(first GAME ${game} SCRIPT_TEXT "${script}")
game_run(second GAME ${game} SCRIPT_TEXT "${script}")
game_lines(first lines)
game_lines(second again)
if(NOT lines STREQUAL again)
  message(FATAL_ERROR "two runs of the same script differ:\n${first_STDOUT}\n----\n${second_STDOUT}")
endif()
e2e_expect("${first_STDOUT}" "Fixed clock: every frame lasts one frame at the room speed"
           "Local time fixed: the run starts at 2026-03-14 21:30:00")

list(LENGTH lines n)
if(NOT n EQUAL 5)
  message(FATAL_ERROR "expected five lines from the game:\n${first_STDOUT}")
endif()
list(GET lines 0 found)
list(GET lines 1 enter)
list(GET lines 2 set)
list(GET lines 3 held)
list(GET lines 4 moved)
if(NOT found STREQUAL "> found table.csv")
  message(FATAL_ERROR "the included file: ${found}")
endif()
# Enter comes on the script's frame 2, the run's third: 3 x 16667 us.
set(where "mouse ([-0-9]+),([-0-9]+) window ([-0-9]+),([-0-9]+) display ([-0-9]+),([-0-9]+)")
if(NOT enter MATCHES "^> enter: typed ab time 50 delta 16667 hour 21:30 random ([0-9]+) ${where}$")
  message(FATAL_ERROR "the state on Enter: ${enter}")
endif()
# The window's place on the desktop, and each line's mouse in the room, the
# window's mouse on the desktop.
set(wx ${CMAKE_MATCH_4})
set(wy ${CMAKE_MATCH_5})
foreach(case "enter|${enter}|120|65|40|30" "set|${set}|130|70|60|40" "held|${held}|130|70|60|40"
             "moved|${moved}|125|60|50|20")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 line)
  list(GET parts 2 rx)
  list(GET parts 3 ry)
  list(GET parts 4 dx)
  list(GET parts 5 dy)
  math(EXPR dx "${wx} + ${dx}")
  math(EXPR dy "${wy} + ${dy}")
  if(NOT line MATCHES "mouse ${rx},${ry} window ${wx},${wy} display ${dx},${dy}$")
    message(FATAL_ERROR "${what}: expected mouse ${rx},${ry} window ${wx},${wy} display ${dx},${dy} in:\n${line}")
  endif()
endforeach()
if(NOT moved MATCHES "^> frame 10: time 166 ")
  message(FATAL_ERROR "ten frames are 166 ms on the fixed clock: ${moved}")
endif()
if(NOT first_FRAME)
  message(FATAL_ERROR "the run kept no frame")
endif()

# The tool refuses a script with a frame out of order by its line, and writes nothing.
file(WRITE ${WORK}/bad.play "wait 5\nat 2\n")
file(REMOVE ${WORK}/bad.bin)
execute_process(COMMAND ${PLAYSCRIPT} ${WORK}/bad.play ${WORK}/bad.bin
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 1 OR NOT e MATCHES "bad.play: line 2: frame 2 comes before frame 5" OR EXISTS ${WORK}/bad.bin)
  message(FATAL_ERROR "playscript on a bad script (${rc}):\n${o}${e}")
endif()
