// Sprites made and changed while the game runs: added from image files of the
// save area or the game's folder, from "data:" URIs and from HTTP(S) URLs;
// replaced, duplicated, assigned, merged, and given another sprite's alpha.
// Every such sprite owns its frames (bitmaps, textures, owned page entries),
// whose pixels are 0xAARRGGBB words (bitmap32.h) turned into RGBA pages.
//
// Main thread only (a URL's download runs on its request thread and is
// finished on the main thread by the asynchronous request list).
#pragma once
#include <cstdint>

class CBitmap32;
class CSprite;

// The sprite made from an image file of the save area (first) or the game's
// folder, or a "data:" URI's Base64 bytes. False when the name is not found
// or the image cannot be decoded.
bool Sprite_LoadFromFile(CSprite* sprite, const char* name, int32_t frames, int32_t collisionKind, bool removeBack,
                         bool smoothEdges, int32_t xorigin, int32_t yorigin, bool plainCopy);
// From PNG, GIF or JPEG bytes (anything else is refused).
bool Sprite_LoadFromMemory(CSprite* sprite, const uint8_t* bytes, uint32_t size, int32_t frames, int32_t collisionKind,
                           bool removeBack, bool smoothEdges, int32_t xorigin, int32_t yorigin, bool plainCopy);
// From RGBA rows cut into `frames` equal-width frames (0 or less: 1).
bool Sprite_LoadFromPixels(CSprite* sprite, const uint8_t* rgba, int32_t w, int32_t h, int32_t frames,
                           int32_t collisionKind, bool removeBack, bool smoothEdges, int32_t xorigin, int32_t yorigin,
                           bool plainCopy);
// The sprite made a copy of a bitmap sprite (any other kind changes nothing).
void Sprite_CopyFrom(CSprite* sprite, const CSprite* source);
// Appends the source's frames (sprite_merge); raises for a sprite of the
// data file.
void Sprite_AddFromSprite(CSprite* sprite, const CSprite* source);
// Appends a frame made from the bitmap (the caller keeps it).
void Sprite_AddFrameFromBitmap(CSprite* sprite, const CBitmap32* bitmap, bool removeBack, bool smoothEdges,
                               bool plainCopy);
// Makes the sprite a one-frame bitmap sprite from the bitmap, keeping its number and name.
void Sprite_SetFromBitmap(CSprite* sprite, const CBitmap32* bitmap, int32_t collision, bool transparentBack,
                          bool smoothEdges, bool preloaded, int32_t xorigin, int32_t yorigin, bool plainCopy);
// Each frame's alpha limited by the grey of the source's frame (frame i mod
// its count); raises when either draws from the data file's pages.
void Sprite_SetAlphaFromSprite(CSprite* sprite, const CSprite* source);

// What a URL load of sprite_add or sprite_replace carries to its completion.
struct SpriteAddRequest {
    int32_t sprite;
    int32_t frames;
    int32_t xorigin, yorigin;
    int32_t flags;  // bit 0 collision masks, bit 1 remove background, bit 2 smooth, bit 3 unused
};

// The new sprite's number, or -1 (null name, not found, not decodable). A URL
// answers the number of a still empty sprite at once; its event 60 follows.
int32_t Sprite_Add(const char* name, int32_t frames, int32_t collisionKind, bool removeBack, bool smoothEdges,
                   bool furtherFlag, int32_t xorigin, int32_t yorigin);
// The sprite's frames loaded anew; false for a number outside the table, a
// name not found, an image that cannot be decoded, and at once for a URL.
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collisionKind, bool removeBack,
                    bool smoothEdges, bool furtherFlag, int32_t xorigin, int32_t yorigin);
// A copy appended as "__newsprite<n>" (its own bitmaps, textures and entries,
// read back from the pages for a sprite of the data file); -1 for no sprite.
int32_t Sprite_Duplicate(int32_t index);
// The destination made a copy of the source; false when the source is outside
// the table, or its slot is empty and the destination is outside the table.
bool Sprite_Assign(int32_t destination, int32_t source);
// Every instance of the room that shows or collides with the sprite
// recomputes its box.
void Sprite_InvalidateInstanceBBoxes(int32_t index);

// A ".json" name (any case; not a URL or "data:" URI): a skeletal file pair.
bool Sprite_IsSkeletalFileName(const char* name);
// A ".zzs" name (any case; not a "data:" URI): a saved vector file.
bool Sprite_IsVectorFileName(const char* name);
// Reads a saved vector file (save area first, then the game's folder) into
// the record, which becomes a vector sprite; false for a missing or malformed file.
bool Sprite_LoadVectorFile(CSprite* sprite, const char* name, int32_t xorigin, int32_t yorigin);
// The record becomes a skeletal sprite of the data (which it owns from now
// on): frames without end, sized and boxed by the posed skeleton, box
// collision. Index and name stay; skeletons of instances posed over the
// record's previous data are dropped.
class CSkeletonSprite;
void Sprite_AttachSkeleton(CSprite* sprite, CSkeletonSprite* data);

// The completion of a sprite_add / sprite_replace download: event 60's map
// {"filename", "id", "http_status", "status"}; "status" is 0 only when the
// server answered 200 with a body that decoded into the sprite, else -1.
struct HTTP_REQ_CONTEXT;
int32_t SpriteAdd_OnHttpComplete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
