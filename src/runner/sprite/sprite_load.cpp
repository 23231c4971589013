// The SPRT chunk: one record per slot, frames and masks left where they lie
// in the data file's image. Every offset and count is checked against the
// image before it is followed.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"

namespace {

char* g_skeletalError = nullptr;

constexpr int32_t kHeaderWords = 15;

// Reads of the image with the position checked first.
struct ImageReader {
    const uint8_t* image;
    uint32_t size;
    bool Has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    uint32_t U32(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
    float F32(uint64_t at) const {
        float v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    // A zero-terminated text inside the image; null for 0 or a bad offset.
    bool Text(uint32_t at, const char** out) const {
        *out = nullptr;
        if (at == 0) return true;
        if (at >= size) return false;
        if (!std::memchr(image + at, 0, size - at)) return false;
        *out = reinterpret_cast<const char*>(image + at);
        return true;
    }
};

struct EntryLoader {
    const ImageReader& r;
    SpritePageEntryResolver resolve;
    const char* name;
    uint64_t chunkEnd;  // image offset of the SPRT chunk's end

    bool Fail(const char* what) const {
        return Wad_Fail("SPRT chunk: sprite \"%s\": %s", name ? name : "", what);
    }

    // A frame list at `at`: F, then F page-entry references. Leaves the
    // position after the list in *next.
    bool Frames(CSprite* s, uint64_t at, uint64_t* next) const {
        if (!r.Has(at, 4)) return Fail("the frame count lies outside the data file");
        const uint32_t count = r.U32(at);
        if (count > 0x7FFFFFFFu || !r.Has(at + 4, uint64_t(count) * 4))
            return Fail("the frame list does not fit the data file");
        s->pageEntries = count ? static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*) * count, true)) : nullptr;
        s->pageEntryCount = int32_t(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t ref = r.U32(at + 4 + 4ull * i);
            if (!ref) continue;
            TexturePageEntry* e = resolve ? resolve(ref) : nullptr;
            if (!e) return Fail("a frame names no page entry");
            s->pageEntries[i] = e;
        }
        *next = at + 4 + 4ull * count;
        return true;
    }

    bool Bitmap(CSprite* s, uint64_t at, const int32_t box[4]) const {
        uint64_t next = 0;
        if (!Frames(s, at, &next)) return false;
        s->numFrames = s->pageEntryCount;
        if (!r.Has(next, 4)) return Fail("the mask count lies outside the data file");
        const uint32_t masks = r.U32(next);
        if (masks > 0x7FFFFFFFu) return Fail("the mask count is negative");
        s->chunkMaskCount = int32_t(masks);
        if (masks >= 1) {
            // Frame f uses mask f, or mask 0 for all: a mask past both is never one.
            if (masks > uint32_t(std::max(s->numFrames, 1))) return Fail("it has more masks than frames");
            // The masks cover the box, whose extents must be sizes an int
            // holds. (A box may reach past the frame: a manual ellipse or
            // diamond box does.) Checked on the file's integers, before they
            // become floats.
            const auto extent = [](int32_t nearEdge, int32_t farEdge) {
                return int64_t(farEdge) - int64_t(nearEdge) + 1 <= INT32_MAX;
            };
            if (!extent(box[0], box[1]) || !extent(box[3], box[2]))
                return Fail("its bounding box is larger than any sprite");
            const uint64_t each = uint64_t(s->MaskRows()) * uint64_t(s->MaskRowBytes());
            if (each != 0 && masks > r.size / each) return Fail("the masks do not fit the data file");
            if (!r.Has(next + 4, each * masks)) return Fail("the masks do not fit the data file");
            s->perFrameMasks = int32_t(masks) == s->numFrames;
            s->chunkMasks = r.image + next + 4;
        }
        s->ComputeCullRadius();
        return true;
    }

    // The vector art after the leading word and frames, read up to the
    // chunk's end (the blob carries no length of its own).
    bool VectorBlob(CSprite* s, uint64_t at, int32_t lead) const {
        if (at > chunkEnd) return Fail("the vector data lies outside the chunk");
        const uint8_t* blob = r.image + at;
        const uint64_t size = chunkEnd - at;
        const bool ok = s->kind == SPRITE_KIND_VECTOR
                            ? VectorData_LoadSWF(s, blob, size, s->originX, s->originY)
                            : VectorData_LoadSVG(s, blob, size, s->originX, s->originY, lead);
        if (!ok) {
            char why[160];
            std::snprintf(why, sizeof why, "its vector data is refused: %s", VectorData_LastError());
            return Fail(why);
        }
        return true;
    }

    void SkeletalError() const {
        char text[1024];
        std::snprintf(text, sizeof text, "Spine Error Detected: %s - %s\n", name ? name : "",
                      g_skeletalError ? g_skeletalError : "");
        char* copy = MemoryManager_StrDup(text);
        if (g_skeletalError) KV_FREE(g_skeletalError);
        g_skeletalError = copy;
        char bar[79];
        std::memset(bar, '!', 77);
        bar[77] = '\n', bar[78] = 0;
        SystemConsole.Output("%s%s%s%s%s", bar, bar, g_skeletalError, bar, bar);
    }

    bool Load(CSprite* s, uint32_t entry) const {
        if (!r.Has(entry, 4ull * kHeaderWords)) return Fail("the record lies outside the data file");
        s->Clear();
        s->width = r.I32(entry + 4);
        s->height = r.I32(entry + 8);
        // Left, right, bottom, top, as the record holds them.
        const int32_t box[4] = {r.I32(entry + 12), r.I32(entry + 16), r.I32(entry + 20), r.I32(entry + 24)};
        s->bboxLeft = float(box[0]);
        s->bboxRight = float(box[1]);
        s->bboxBottom = float(box[2]);
        s->bboxTop = float(box[3]);
        s->transparent = r.U32(entry + 28) != 0;
        s->smooth = r.U32(entry + 32) != 0;
        s->preload = r.U32(entry + 36) != 0;
        s->bboxMode = r.I32(entry + 40);
        s->collisionKind = r.I32(entry + 44);
        s->originX = r.I32(entry + 48);
        s->originY = r.I32(entry + 52);
        s->fromDataFile = true;
        const int32_t word56 = r.I32(entry + 56);
        if (word56 != -1) {
            s->kind = SPRITE_KIND_BITMAP;
            if (word56 != 0) return Bitmap(s, entry + 56, box);
            return Bitmap(s, entry + 60, box);
        }
        if (!r.Has(entry + 60, 16)) return Fail("the record lies outside the data file");
        const int32_t version = r.I32(entry + 60);
        s->kind = r.I32(entry + 64);
        s->playbackSpeed = r.F32(entry + 68);
        s->playbackSpeedType = r.I32(entry + 72);
        uint32_t sequenceAt = 0, nineAt = 0;
        uint64_t body = entry + 76;
        if (version >= 2) {
            if (!r.Has(body, 4)) return Fail("the record lies outside the data file");
            sequenceAt = r.U32(body);
            body += 4;
        }
        if (version >= 3) {
            if (!r.Has(body, 4)) return Fail("the record lies outside the data file");
            nineAt = r.U32(body);
            body += 4;
        }
        s->numFrames = 0;
        uint64_t next = 0;
        switch (s->kind) {
            case SPRITE_KIND_BITMAP:
                if (!Bitmap(s, body, box)) return false;
                break;
            case SPRITE_KIND_VECTOR:
            case SPRITE_KIND_VECTOR_SVG: {
                if (!r.Has(body, 4)) return Fail("the vector record lies outside the data file");
                const int32_t lead = r.I32(body);
                const bool framed = s->kind == SPRITE_KIND_VECTOR ? lead >= 8 : lead >= 1;
                next = body + 4;
                if (framed && !Frames(s, body + 4, &next)) return false;
                if (!VectorBlob(s, next, lead)) return false;
                break;
            }
            case SPRITE_KIND_SKELETAL:
                if (!Frames(s, body, &next)) return false;
                if (!r.Has(next, 4)) return Fail("the skeletal data lies outside the data file");
                s->numFrames = 0x7FFFFFFF;
                // No skeletal data is made from the payload here: the sprite
                // stays skeletal and the error says so.
                SkeletalError();
                break;
            default: break;
        }
        if (sequenceAt) {
            if (!r.Has(sequenceAt, 8)) return Fail("the sequence block lies outside the data file");
            s->sequence = r.image + sequenceAt + 4;
        }
        if (nineAt) {
            if (!r.Has(nineAt, 40)) return Fail("the nine-slice block lies outside the data file");
            auto* n = new CNineSliceData();
            n->left = r.I32(nineAt);
            n->top = r.I32(nineAt + 4);
            n->right = r.I32(nineAt + 8);
            n->bottom = r.I32(nineAt + 12);
            n->enabled = r.U32(nineAt + 16) != 0;
            for (int i = 0; i < 5; ++i) n->tileModes[i] = r.I32(nineAt + 20 + 4ull * i);
            n->dirty = true;
            s->SetNineSlice(n);
        }
        return true;
    }
};

}  // namespace

bool Sprite_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                 SpritePageEntryResolver resolve) {
    Sprite_Init();
    const ImageReader r{image, imageSize};
    if (length < 4) return Wad_Fail("SPRT chunk too short for its count");
    uint32_t count;
    std::memcpy(&count, payload, 4);
    if (count > (length - 4) / 4) return Wad_Fail("SPRT chunk: a list of %u sprites does not fit its %u bytes", count, length);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        std::memcpy(&entry, payload + 4 + 4ull * i, 4);
        if (!entry) {
            Sprite_AddEmptySlot();
            continue;
        }
        const char* name = nullptr;
        if (!r.Has(entry, 4) || !r.Text(r.U32(entry), &name)) {
            Sprite_Init();
            return Wad_Fail("SPRT chunk: sprite %u lies outside the data file", i);
        }
        // Owned here until the table takes it: a failure may leave by an exception.
        std::unique_ptr<CSprite> sprite(new CSprite());
        const uint64_t chunkEnd = payload >= image && payload + length <= image + imageSize
                                      ? uint64_t(payload - image) + length
                                      : imageSize;
        const EntryLoader loader{r, resolve, name, chunkEnd};
        if (!loader.Load(sprite.get(), entry)) {
            sprite.reset();
            Sprite_Init();
            return false;
        }
        Sprite_Add(sprite.release(), name ? name : "");
    }
    Sprite_MarkDataFileCount();
    return true;
}

const char* Sprite_SkeletalErrorText() { return g_skeletalError ? g_skeletalError : ""; }
