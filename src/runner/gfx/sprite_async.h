// Sprites loaded without blocking the game (sprite_add_ext): the file is read
// or downloaded, its image decoded on a job worker and cut into trimmed frame
// entries there; the load is a sprite-image request of the texture load
// manager, which finishes the sprite on the main thread and posts the
// image-loaded event (60) with {"filename", "id", "http_status", "status"}:
// status 0 loaded, -2 the sprite deleted meanwhile, -3 not found or the sprite
// gone, -4 nothing read or downloaded (or the load could not start), -5 not
// decodable, -6 not made into a sprite.
//
// A ".json" name loads a skeletal file pair: "<dir><name>.atlas" and the
// JSON are read, the skeleton read on a worker, its page image files
// (named by the atlas, beside it) read and, with prefetch, decoded; the
// finished sprite is skeletal. A text missing or not read ends with -4, a
// name that leaves no file name with -4 at once.
//
// Deleting the sprite marks its loads: pixels decoding meanwhile are freed
// when the load ends, and the deleted slot is never written.
#pragma once
#include <cstdint>

// The new sprite's number (an empty record until the load finishes), or -1
// after posting the event with status -3 (not found).
// frames 0 counts as 1. A "data:" name is looked up as a file.
int32_t Sprite_AddExt(const char* name, int32_t frames, int32_t xorigin, int32_t yorigin, bool prefetch);

// Installs the sprite side of the manager's image loads and the marking of a
// deleted sprite's loads (start-up).
void SpriteAsync_Install();
