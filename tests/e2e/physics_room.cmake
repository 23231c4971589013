# A physics room run by driftglass without a display (data/physics_room.wadkit
# says what is in it): the box falls onto the block, its Collision event
# prints once naming the block, its phy_position_y after 60 frames is the
# block's top less the box's height (within the two shapes' skins), and the
# last frame, drawn with physics_draw_debug, shows both outlines
# (golden/physics_room.png, 128 x 96).
include(${CMAKE_CURRENT_LIST_DIR}/physics_common.cmake)
e2e_physics_drop(physics_room "after 60 frames")
