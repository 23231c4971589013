// The skeleton data of a skeletal sprite: what the skeleton runtime read for
// it (atlas, reader, skeleton data), shared by every skeleton instance that
// shows the sprite. Built from the sprite's blob in the data file or from a
// ".json" and ".atlas" file pair.
//
// Page textures: a blob's atlas pages draw from the sprite's frame page
// entries (the pending page table hands them out in page order); a file
// pair's pages are image files decoded into textures by the graphics floor
// (SkeletonSprite_SetServices). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"
#include "runner/sprite/skeleton_scramble.h"

struct TexturePageEntry;
class CSprite;

// The renderer object of every atlas page.
struct SkeletonPageTexture {
    TexturePageEntry* pageEntry = nullptr;
    int32_t textureId = -1;
    bool borrowed = false;  // the texture page is someone else's: never freed through this record
};


// What the graphics and run floors lend the skeletal code.
struct SkeletonSpriteServices {
    // The texture page index of a page entry.
    int32_t (*pageIndexOf)(const TexturePageEntry* entry) = nullptr;
    // Decodes image file bytes into a new texture page: its id (-1: none) and size.
    int32_t (*textureFromFile)(const uint8_t* bytes, uint32_t length, int32_t* width, int32_t* height) = nullptr;
    void (*freeTexture)(int32_t id) = nullptr;
    // The texture page's size, for pages made from a texture id.
    bool (*textureSize)(int32_t id, int32_t* width, int32_t* height) = nullptr;
};
void SkeletonSprite_SetServices(const SkeletonSpriteServices& services);
const SkeletonSpriteServices& SkeletonSprite_Services();
// Installs the runtime's page-texture hooks (once, from the sprite table's start).
void SkeletonSprite_InstallRuntimeHooks();

// The page files of an asynchronous load: an atlas read with this queue as
// its owner queues every page's path (directory + page name) and page here
// instead of making the page's texture; the load reads and decodes the files
// and gives the pages their textures on the main thread.
struct SkeletonPageQueue {
    std::vector<std::string> paths;
    std::vector<skel::AtlasPage*> pages;
};

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // Versions 2 and 3: `texts` holds the JSON then the atlas text (scrambled,
    // left untouched: they are descrambled in a copy), `records` N records of
    // width, height and an unread word; frame i of the sprite gives page i's entry.
    bool LoadFromChunk(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, const uint8_t* records,
                       uint32_t recordCount, const CSprite* sprite);
    // Versions 0 and 1: one page of the given size.
    bool LoadFromChunkV1(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, int32_t storedWord,
                         int32_t width, int32_t height, const CSprite* sprite);
    // "dir/name.json": loads dir/name.atlas and dir/name.json; a path with
    // no folder separator loads from the top folder. False when a file is
    // missing or the data does not read.
    bool LoadFromFile(const char* path);
    bool LoadFiles(const std::string& name, const std::string& directory);
    // "dir/name.json" into "name" and "dir/" (no separator: no directory);
    // false when no name is left.
    static bool SplitPath(const char* path, std::string* name, std::string* directory);
    // Any thread (one per sprite data): the texts of an asynchronous load,
    // its atlas owned by the queue. False with LastError set.
    bool ReadQueued(const char* atlasText, uint32_t atlasLength, const char* json, const std::string& directory,
                    SkeletonPageQueue* queue);
    void Free();
    bool IsValid() const { return reader && data && atlas; }
    int32_t GetPageCount() const;
    int32_t GetPageTexture(int32_t n) const;
    bool IsPremultiplied() const { return premultiplied; }
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;
    std::vector<std::string> ListAttachmentsForSlot(const char* slot) const;
    // The reader's or atlas's error of the last load ("" for none).
    const std::string& LastError() const { return error; }

    skel::SkeletonJson* reader = nullptr;
    skel::SkeletonData* data = nullptr;
    skel::Atlas* atlas = nullptr;
    skel::SkeletonClipping* clipper = nullptr;
    bool premultiplied = false;

private:
    bool ReadTexts(const char* json, const char* atlasText, uint32_t atlasLength, const char* directory,
                   SkeletonPageQueue* queue);
    std::string error;
};

// A page's texture page index: the page entry's when set, else the texture id; -1 without a record.
int32_t SkeletonPage_TextureIndex(const skel::AtlasPage* page);
