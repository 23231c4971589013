// The skeleton builtins: animation tracks, skins, slots, attachments, bones,
// bounds and drawing of the calling instance's skeleton and of skeletal
// sprites, registered in two groups of the graphics family.
#pragma once

// skeleton_animation_set … draw_skeleton_collision.
void SkeletonFunctions_Register();
// skeleton_animation_list … skeleton_find_slot.
void SkeletonFunctions_RegisterLists();
