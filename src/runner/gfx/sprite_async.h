// Sprites loaded without blocking the game (sprite_add_ext): the file is read
// or downloaded, its image decoded on a job worker and cut into trimmed frame
// entries there, and the sprite finished on the main thread, which then posts
// the image-loaded event (60) with {"filename", "id", "http_status",
// "status"}: status 0 loaded, -3 not found or the sprite deleted meanwhile,
// -4 nothing read or downloaded (or the load could not start), -5 not
// decodable, -6 not made into a sprite.
//
// Each load is a request of this module's table, guarded by its own lock;
// the main thread's step that finishes it rides on the asynchronous request
// list (one record per load whose per-frame step looks at the request).
// Deleting the sprite cancels its request: pixels decoding meanwhile are
// freed when the decode ends, and the deleted slot is never written.
#pragma once
#include <cstdint>

// The new sprite's number (an empty record until the load finishes), or -1
// after posting the event with status -3 (not found) or -4 (not started).
// frames 0 counts as 1. A "data:" name is looked up as a file.
int32_t Sprite_AddExt(const char* name, int32_t frames, int32_t xorigin, int32_t yorigin, bool prefetch);

// Installs the cancellation of a deleted sprite's loads (start-up).
void SpriteAsync_Install();
// Requests not finished yet (tests).
int32_t SpriteAsync_PendingCount();
