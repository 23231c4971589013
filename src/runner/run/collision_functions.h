// Registration of the collision, placement and contact-motion builtins, in
// the groups the game-world family places them.
#pragma once

// place_free … move_bounce_all
void CollisionFunctions_RegisterPlacement();
// collision_point … collision_line_list
void CollisionFunctions_RegisterQueries();
// instance_position, instance_position_list, instance_place,
// instance_place_list, position_meeting
void CollisionFunctions_RegisterInstanceQueries();
