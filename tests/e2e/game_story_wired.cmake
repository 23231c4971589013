# The story rooms in the real driftglass, with play scripts, on the fixed
# clock, the save file read back (game_common.cmake):
# - from a save in room 22: "5", the console's lines, the demo's end
#   (golden/demo_end.png: its first line over the first background circle),
#   "console", "open readme.txt", the
#   file's lines and the dialogue room, whose "before" dialogue is clicked
#   through (golden/dialogue_box.png: the box, the name, the text and the
#   character on its fifth line) to its "leave" line; "leave" and Enter there
#   take the way out to room 13; the save holds rGal's count -1 and "readme.txt";
# - a second visit plays "end": the window's layer is gone; "farewell" then
#   turns it to "after" (its long last line saves rGal's count 1), and the
#   next visit plays "one" with the window back;
# - "farewell" typed during the first "before" takes the way out to room 13,
#   and leaving counts the room once;
# - a broken save: the secret room (golden/secret_text.png at its text's time 60,
#   through its CRT look), ten seconds later "con_secret" and room 4, drawn
#   plainly again, whose autosave heals the file.
# After a deliberate change of a look, compare ${WORK}/NAME/frame.png by eye
# and copy it over its golden.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
string(ASCII 8 bs)
set(clear "${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}")

set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
function(save_in room counts out)
  set(${out} "{\"room\":\"@ref room(${room})\",\"room_count\":{${counts}},\"Version\":\"v1.3\",\"console_CRT\":false,\"console_input\":true,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1}}" PARENT_SCOPE)
endfunction()
# The red, green and blue of a pixel of a run's last frame.
function(pixel name x y out)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${${name}_FRAME} ${x} ${y}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  string(REPLACE " " ";" o "${o}")
  list(LENGTH o n)
  if(NOT rc EQUAL 0 OR NOT n EQUAL 6)
    message(FATAL_ERROR "${name}: no pixel read from ${${name}_FRAME} (${rc}): ${o}${e}")
  endif()
  list(SUBLIST o 2 3 rgb)
  set(${out} "${rgb}" PARENT_SCOPE)
endfunction()
# The window of the layer "Assets_1": its moon at (250, 134).
function(expect_window name shown)
  pixel(${name} 250 134 rgb)
  list(GET rgb 0 red)
  if(shown AND red LESS 200)
    message(FATAL_ERROR "${name}: the window's layer is not shown (the moon's pixel ${rgb})")
  elseif(NOT shown AND red GREATER 100)
    message(FATAL_ERROR "${name}: the window's layer is still shown (the moon's pixel ${rgb})")
  endif()
endfunction()

# ---- from room 22 to the dialogue's way out (typing takes a frame a
# character, the backspaces that empty the script's typed text included)
set(to_gal "${boot}
at 100
type \"${clear}5\"
key tap 13
wait 10
key tap 13
wait 1
key tap 13
wait 40
type \"${clear}console\"
key tap 13
wait 20
type \"${clear}open readme.txt\"
key tap 13
wait 10
")
foreach(i RANGE 1 4)
  string(APPEND to_gal "key tap 13\nwait 1\n")
endforeach()
# Then the dialogue room: each waiting line is clicked once it has typed in;
# the fourth moves on by itself after 3 s.
set(clicks "wait 200
button click 1
wait 200
button click 1
wait 200
button click 1
wait 400
")
# The "leave" line writes "leave" into the typed text as well, but a play
# script hands the runner its whole typed text every frame, so the script
# types it again (the story tester sees the line write it).
set(leave_line "button click 1
wait 60
type \"${clear}leave\"
key tap 13
wait 10
key tap 13
wait 1
key tap 13
wait 30
")
save_in(rRate "" in_rate)
game_put_file(demo ${save_name} "${in_rate}")
game_run(demo SCRIPT_TEXT "${to_gal}" FRAMES 175 KEEP_DATA)
e2e_expect_in_order("5" "${demo_STDOUT}" "Console: Level cleared." "Driftglass: rdemoend rolls its lines")
e2e_expect_golden(${demo_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/demo_end.png "the demo's end")
game_put_file(box ${save_name} "${in_rate}")
game_run(box SCRIPT_TEXT "${to_gal}${clicks}" FRAMES 1300 KEEP_DATA)
e2e_expect_in_order("readme.txt" "${box_STDOUT}" "Driftglass: rdemoend rolls its lines" "Console: readme.txt"
                    "Driftglass: rGal plays its dialogue")
e2e_expect_golden(${box_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/dialogue_box.png "the dialogue box")
game_put_file(leave ${save_name} "${in_rate}")
game_run(leave SCRIPT_TEXT "${to_gal}${clicks}${leave_line}" FRAMES 1500 KEEP_DATA)
e2e_expect_in_order("leave" "${leave_STDOUT}" "Driftglass: rGal plays its dialogue" "Console: Wrong turn."
                    "Driftglass: rn001 starts")
expect_save(leave rn001 room_count.rGal=-1.0 map_file.0.name=readme.txt map_file.0.csv=con_readme)

# ---- a second visit, then a farewell, then the next visit
save_in(rGal "\"rGal\":-1" in_gal_left)
set(farewell "${boot}
at 300
type \"${clear}farewell\"
key tap 13
wait 200
button click 1
wait 200
button click 1
wait 200
")
game_put_file(end ${save_name} "${in_gal_left}")
game_run(end SCRIPT_TEXT "${boot}" FRAMES 280 KEEP_DATA)
expect_window(end OFF)
game_put_file(after ${save_name} "${in_gal_left}")
game_run(after SCRIPT_TEXT "${farewell}" FRAMES 900 KEEP_DATA)
expect_save(after rGal room_count.rGal=1.0)
game_run(after SCRIPT_TEXT "${boot}" FRAMES 280 KEEP_DATA)
expect_window(after ON)
expect_save(after rGal room_count.rGal=1.0)

# ---- a farewell during the first visit: the way out, the room counted once
save_in(rGal "" in_gal)
set(early "${boot}
at 300
type \"${clear}farewell\"
key tap 13
wait 10
key tap 13
wait 1
key tap 13
wait 30
")
game_put_file(early ${save_name} "${in_gal}")
game_run(early SCRIPT_TEXT "${early}" FRAMES 400 KEEP_DATA)
e2e_expect_in_order("farewell" "${early_STDOUT}" "Driftglass: rGal plays its dialogue" "Console: Wrong turn."
                    "Driftglass: rn001 starts")
expect_save(early rn001 room_count.rGal=1.0)

# ---- a broken save: the secret room, then room 4
game_put_file(secret ${save_name} "{ not a save")
game_run(secret FRAMES 64 KEEP_DATA)
e2e_expect("${secret_STDOUT}" "Driftglass: rSecret shows its text")
e2e_expect_golden(${secret_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/secret_text.png "the secret text")
game_put_file(healed ${save_name} "{ not a save")
game_run(healed SCRIPT_TEXT "at 700\nkey tap 13\nwait 1\nkey tap 13\nwait 1\nkey tap 13\nwait 60\n"
         FRAMES 800 KEEP_DATA)
e2e_expect_in_order("the secret room" "${healed_STDOUT}" "Driftglass: rSecret shows its text"
                    "Console: Checking the save file ..." "Driftglass: rCup starts")
expect_save(healed rCup)
# The secret room's CRT object went with the room: room 4 is drawn by the
# runner again, without the tube's bezel in its corner and with the answer
# box (drawn in the GUI, which the CRT's last pass covers) at its foot.
pixel(healed 0 0 corner)
pixel(healed 400 590 box)
list(GET box 0 box_red)
if(NOT corner STREQUAL "0;0;0" OR box_red LESS 16)
  message(FATAL_ERROR "healed: room 4 is still drawn through the CRT (corner ${corner}, answer box ${box})")
endif()
