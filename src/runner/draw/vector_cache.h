// The render cache of vector shapes: shapes without textured fills built once
// into static vertex buffers in shape space, colours baked in, and drawn by
// setting the world matrix. One process-wide cache with a byte budget (the
// settings of texture_functions.h), least-recently-used eviction and slow
// pruning of entries not drawn for a long time. Per shape, groups keyed by
// the colour transform hold entries that differ by fringe scale. Entries
// used in the current frame or the two before it are never evicted. Main
// thread only.
#pragma once
#include <cstdint>

struct VectorDrawArgs;
struct VectorShape;
struct VectorCacheGroup;

// Each entry is charged its vertex bytes and this much bookkeeping.
constexpr int32_t kVectorCacheEntryOverhead = 72;

// Draws the shape from the cache (building its buffer on a miss); false when
// the budget cannot make room or no buffer can be made (draw it directly).
bool VectorSpriteCache_Draw(const VectorDrawArgs& a, const int32_t effMult[4], int32_t* triangles);
// Once per frame before the frame body, with the frame loop's counter.
void VectorSpriteCache_Update(int64_t frame);
// Frees least recently used entries so that `need` more bytes fit (need < 0:
// the whole limit); the group being filled is never deleted. Only entries
// last used at or before min(now - 3, cutoff) go when `ageCheck` is set.
bool VectorSpriteCache_Evict(int64_t need, VectorCacheGroup* keep, bool ageCheck, int64_t cutoff, int64_t most);
// vector_sprite_cache_limit.
void VectorSpriteCache_SetLimit(int64_t limit);
// frame - the last use of the least recently used entry; -1 when empty.
int64_t VectorSpriteCache_OldestEntryAge();
int32_t VectorSpriteCache_EntryCount();
// The colour-transform groups a shape has in the cache.
int32_t VectorSpriteCache_GroupCount(const VectorShape* shape);
// A shape going away: its groups and map go, its entries stay until evicted.
void VectorSpriteCache_ReleaseShape(VectorShape* shape);
// Every entry freed and the counters zeroed (device loss, shutdown, tests).
void VectorSpriteCache_Clear();
