# The tree room's weather in the real driftglass, with play scripts, on the
# fixed clock, each run with its own save area and the save file read back
# (game_common.cmake). From the console file "log150220.txt" opened in
# room 4, room 28 with "mevirak" typed (the test mode, in which R, C and W
# ask for rain, calm and wind):
# - R at speed 1: 700 steps later the fog and the streaks are over the room
#   (golden/tree_rain.png);
# - R, then C once the rain has come: 700 steps later the fog is gone and no
#   streak is left (golden/tree_calm_again.png);
# - at speed 1000, rain and then wind (W): the panel shows the tree's values
#   (golden/tree_fast_wind.png); game_tree_win keeps the weather by turns
#   until the tree reaches its target.
# After a deliberate change of the art, look at ${WORK}/<run>/frame.png and
# copy it over the golden file.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
# Each run: game_tree_run (game_common.cmake), up to the test mode in room
# 28 (the script's frame 164), then its own keys.

# ---- rain
game_tree_run(rain 870 "key tap 82\nwait 1\n")
e2e_expect_golden(${rain_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_rain.png "the tree room 700 steps into the rain")
expect_save(rain rTree)

# ---- rain, then calm again
game_tree_run(calm 1480 "key tap 82\nwait 610\nkey tap 67\nwait 1\n")
e2e_expect_golden(${calm_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_calm_again.png "the tree room 700 steps after calm came back")
expect_save(calm rTree)

# ---- speed 1000, at noon: rain, then wind (W), then the panel opened.
# 300 steps of rain fill the soil, 300 of wind and full sunlight dry it out
# again: the panel shows the water nearly gone, full nutrition and
# sunlight; the tree has grown a little and the room is not left.
set(fast "")
foreach(i RANGE 1 20)
  string(APPEND fast "key tap 75\nwait 1\n")
endforeach()
string(APPEND fast "key tap 82\nwait 300\nkey tap 87\nwait 300\nmouse 30 30\nwait 2\nbutton click 1\nwait 10\n")
game_tree_run(fast 900 "${fast}")
e2e_expect_golden(${fast_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_fast_wind.png "the tree room at speed 1000 after rain and wind, its panel open")
expect_save(fast rTree)
