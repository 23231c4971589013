# A persistent physics box carried through three physics rooms by driftglass
# without a display (data/physics_carry.wadkit says what is in it): it takes a
# new body in each room, so in the last it falls onto the block, its
# Collision event prints once, its phy_position_y 60 frames into that room is
# the block's top less the box's height, and the frame, drawn with
# physics_world_draw_debug, shows both shapes and their boxes
# (golden/physics_carry.png, 128 x 96).
include(${CMAKE_CURRENT_LIST_DIR}/physics_common.cmake)
e2e_physics_drop(physics_carry "60 frames into the last room")
