// Texture groups: the data file's groups (TGIN) and those scripts add at run
// time. A group lists its texture pages and the sprites, fonts and tile sets
// drawn from them, and says where its pages come from: the data file itself
// (Default), or page files beside the game loaded as a whole group (type 1)
// or page by page (any other type); type 3 groups are added by scripts from
// files or buffers. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kTextureGroup_Default = 0;
constexpr uint32_t kTextureGroup_WholeGroup = 1;  // loaded as a whole when any page is needed
constexpr uint32_t kTextureGroup_Added = 3;       // made by texturegroup_add

struct TextureGroup {
    std::string name;       // found by name without regard to case
    std::string directory;  // folder of the page files (not type 3)
    std::string extension;  // extension of the page files (not type 3)
    // Type 3: for each listed texture, a file path already through the file
    // sandbox (empty where a buffer gives the bytes) or a buffer id (-1 where a
    // file gives them). The group holds a reference on each buffer.
    std::vector<std::string> paths;
    std::vector<int32_t> buffers;
    uint32_t loadType = kTextureGroup_Default;
    bool inUse = false;
    bool loaded = false;   // every page is resident
    bool fetched = false;  // every page is resident with its device objects made
    bool error = false;    // at least one page's last load failed
    std::vector<int32_t> textures;  // texture ids (TXTR indices until remapped)
    std::vector<int32_t> sprites, fonts, tilesets;  // asset indices
};

// Status numbers: no such group, unloaded, loading, loaded, fetched.
constexpr int32_t kTextureGroupStatus_None = -1;
constexpr int32_t kTextureGroupStatus_Unloaded = 0;
constexpr int32_t kTextureGroupStatus_Loading = 1;
constexpr int32_t kTextureGroupStatus_Loaded = 2;
constexpr int32_t kTextureGroupStatus_Fetched = 3;

// TGIN: every group starts in use, loaded when of type Default. False (and
// no group) for a version above 1 or a chunk whose lists or strings lie
// outside the data file.
bool TextureGroup_LoadInfo(const uint8_t* payload, uint32_t length);
// After TXTR: each listed TXTR index below `count` becomes the texture id made
// for that entry (larger values stay), then every listed page learns its group
// (and whether the group is internal: a name beginning "__ZZ__").
void TextureGroup_RemapTextures(const int32_t* idsOfEntries, uint32_t count);
void TextureGroup_AssignPages();
// Every group forgotten (the data file goes); run-time groups let their
// buffers go. Pages are the texture table's to free.
void TextureGroup_FreeAll();

// Slots (in use or not).
int32_t TextureGroup_Count();
// The first group in use of the name (any case); null for none or a null name.
TextureGroup* TextureGroup_Find(const char* name, int32_t* index = nullptr);
// The group of a slot in use, else null.
TextureGroup* TextureGroup_Get(int32_t index);
// The first group in use whose list holds the texture id.
TextureGroup* TextureGroup_FindByTexture(int32_t textureId, int32_t* index = nullptr);
// Recomputes loaded, fetched and error from the pages.
void TextureGroup_UpdateStatus(int32_t index);
// A status number above (the load manager is asked whether a load is pending).
int32_t TextureGroup_GetStatus(int32_t index);
// A cleared slot in use (type Default, no lists). A free slot still in use is
// skipped with a log line, never handed out twice.
TextureGroup* TextureGroup_Alloc(int32_t* index);
// Removes a type 3 group: its requests cancelled, its pages freed, its buffer
// references dropped, its assets deleted. False for anything else.
bool TextureGroup_Delete(int32_t index);
// What a group's deletion asks of the sprite, font and tile-set owners
// (installed by the floors that own them; unset, the lists are left alone).
void TextureGroup_SetAssetDeleter(void (*deleteAssets)(const TextureGroup& group));

// A page's device texture came or went: its group recomputes its status.
void Texture_NotifyGroup(int32_t textureId);
// The name of the group a page belongs to (for log lines), or null.
const char* Texture_GroupName(int32_t textureId);
