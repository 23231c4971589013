// Reading the tag chunk of a data file: what it gives the tag store, and
// chunks whose counts, offsets or texts do not hold, which leave no tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/base/asset_tags.h"
#include "support/capture.h"

namespace {

// A data-file image: texts first, then the chunk payload.
struct Image {
    std::vector<uint8_t> bytes{0, 0, 0, 0};  // offset 0 is "no text"

    uint32_t Text(const char* t) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
        return at;
    }
    uint32_t Here() const { return uint32_t(bytes.size()); }
    void Word(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Put(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + uint32_t(i)] = uint8_t(v >> (8 * i));
    }
};

// Version 1: tags "red", "big", "" and two records of sprite 3 (the second
// replaces the first) and one of object 7; `edit` may spoil a word.
struct Chunk {
    Image image;
    uint32_t start = 0, records = 0, sprite = 0, object = 0;
    Chunk() {
        const uint32_t red = image.Text("red"), big = image.Text("big"), empty = image.Text(""),
                       blue = image.Text("blue");
        start = image.Here();
        image.Word(1);
        image.Word(3), image.Word(red), image.Word(big), image.Word(empty);
        image.Word(3);
        records = image.Here();
        image.Word(0), image.Word(0), image.Word(0);
        image.Put(records, image.Here());
        image.Word(1u << 24 | 3), image.Word(1), image.Word(blue);
        sprite = image.Here();
        image.Put(records + 4, sprite);
        image.Word(1u << 24 | 3), image.Word(3), image.Word(red), image.Word(empty), image.Word(big);
        object = image.Here();
        image.Put(records + 8, object);
        image.Word(7), image.Word(1), image.Word(big);
    }
    bool Load(uint32_t length = 0) {
        const uint32_t n = length ? length : image.Here() - start;
        return Tags_Load(image.bytes.data() + start, n, image.bytes.data(), uint32_t(image.bytes.size()));
    }
};

std::vector<std::string> TagsOf(int32_t index, int32_t kind) {
    std::vector<const char*> tags;
    TagManager::GetTags(index, kind, &tags);
    return {tags.begin(), tags.end()};
}

TEST(TagsChunk, AssetsCarryTheirTagsAndALaterRecordReplacesAnEarlier) {
    Chunk c;
    TagManager::AddTags(0, 0, std::vector<const char*>{"stale"}.data(), 1);
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(TagsOf(3, 1), (std::vector<std::string>{"red", "big"})) << "the empty text is dropped";
    EXPECT_EQ(TagsOf(7, 0), std::vector<std::string>{"big"});
    EXPECT_TRUE(TagsOf(0, 0).empty()) << "the store starts again";
    const char* red[] = {"red"};
    std::vector<TaggedAsset> assets;
    TagManager::GetAssets(red, 1, -1, &assets);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].kind, 1);
    EXPECT_EQ(assets[0].index, 3);
    // "blue" came only with the replaced record: known, carried by nobody.
    const char* blue[] = {"blue"};
    EXPECT_FALSE(TagManager::HasTag(3, 1, blue, 1, false));
    TagManager::Clear();
}

TEST(TagsChunk, ABrokenChunkLeavesNoTagsAndSaysWhy) {
    struct Case {
        const char* what;
        void (*spoil)(Chunk*);
        uint32_t length;  // 0: the whole chunk
        const char* message;
    } const cases[] = {
        {"version 2", [](Chunk* c) { c->image.Put(c->start, 2); }, 0, "unknown TAGS_VERSION:2 expected:1\n"},
        {"no version", [](Chunk*) {}, 3, "TAGS chunk: 3 bytes hold no version\n"},
        {"tag count past the chunk", [](Chunk* c) { c->image.Put(c->start + 4, 0x40000000); }, 0, "no tags read"},
        {"negative tag count", [](Chunk* c) { c->image.Put(c->start + 4, 0xFFFFFFFF); }, 0, "no tags read"},
        {"tag text past the image", [](Chunk* c) { c->image.Put(c->start + 8, 0x7FFFFFF0); }, 0, "no tags read"},
        {"record count past the chunk", [](Chunk* c) { c->image.Put(c->records - 4, 1000); }, 0, "no tags read"},
        {"record past the image", [](Chunk* c) { c->image.Put(c->records + 8, 0xFFFFFFFC); }, 0, "no tags read"},
        {"record tag count past the image", [](Chunk* c) { c->image.Put(c->object + 4, 0x3FFFFFFF); }, 0,
         "no tags read"},
        {"chunk cut inside the record list", [](Chunk*) {}, 24, "no tags read"},
    };
    for (const Case& k : cases) {
        Chunk c;
        k.spoil(&c);
        ConsoleCapture capture;
        EXPECT_FALSE(c.Load(k.length)) << k.what;
        EXPECT_TRUE(capture.contains(k.message)) << k.what << ": " << capture.all();
        EXPECT_TRUE(TagsOf(3, 1).empty()) << k.what;
        EXPECT_TRUE(TagsOf(7, 0).empty()) << k.what;
    }
    // A text without its terminator at the end of the image.
    Chunk c;
    c.image.bytes.push_back('x');
    c.image.Put(c.start + 8, uint32_t(c.image.bytes.size() - 1));
    EXPECT_FALSE(c.Load(c.image.Here() - 1 - c.start));
    TagManager::Clear();
}

// The store's rules the chunk does not reach: one row each.
TEST(TagStoreRules, CaseKnownTagsEmptyTextsRemovalOrderAndMixedKinds) {
    const struct Row {
        const char* rule;
        void (*run)();
    } rows[] = {
        {"tags are case-sensitive",
         [] {
             const char* big[] = {"Boss"};
             const char* small[] = {"boss"};
             TagManager::AddTags(1, 0, big, 1);
             EXPECT_FALSE(TagManager::HasTag(1, 0, small, 1, false));
             EXPECT_TRUE(TagManager::HasTag(1, 0, big, 1, true));
         }},
        {"a tag added to one asset is known for the others",
         [] {
             const char* fresh[] = {"fresh"};
             const char* both[] = {"fresh", "never_added"};
             const char* none[] = {"x"};
             TagManager::AddTags(2, 1, none, 1);
             TagManager::AddTags(1, 0, fresh, 1);
             EXPECT_FALSE(TagManager::HasTag(2, 1, fresh, 1, false));
             EXPECT_FALSE(TagManager::HasTag(1, 0, both, 2, true)) << "a tag no asset ever had";
             EXPECT_TRUE(TagManager::HasTag(1, 0, both, 2, false));
         }},
        {"adding twice, and one text twice in a call",
         [] {
             const char* twice[] = {"t", "t"};
             EXPECT_TRUE(TagManager::AddTags(4, 2, twice, 2));
             EXPECT_FALSE(TagManager::AddTags(4, 2, twice, 1));
             EXPECT_EQ(TagsOf(4, 2).size(), 1u);
         }},
        {"only empty texts leave an empty list",
         [] {
             const char* empty[] = {"", ""};
             EXPECT_FALSE(TagManager::AddTags(6, 1, empty, 2));
             EXPECT_TRUE(TagManager::ClearTags(6, 1));
             EXPECT_TRUE(TagManager::HasTag(6, 1, nullptr, 0, true));
             EXPECT_FALSE(TagManager::HasTag(7, 1, nullptr, 0, true)) << "no list at all";
         }},
        {"removing the second of four leaves the first, the fourth and the third",
         [] {
             const char* four[] = {"p", "q", "r", "s"};
             const char* q[] = {"q"};
             TagManager::AddTags(8, 0, four, 4);
             EXPECT_TRUE(TagManager::RemoveTags(8, 0, q, 1));
             EXPECT_EQ(TagsOf(8, 0), (std::vector<std::string>{"p", "s", "r"}));
         }},
        {"kind -1 mixes the kinds",
         [] {
             const char* m[] = {"m"};
             TagManager::AddTags(3, 1, m, 1);
             TagManager::AddTags(3, 0, m, 1);
             std::vector<TaggedAsset> found;
             TagManager::GetAssets(m, 1, -1, &found);
             EXPECT_EQ(found.size(), 2u);
             TagManager::GetAssets(m, 1, 0, &found);
             EXPECT_EQ(found.size(), 1u);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        TagManager::Clear();
        r.run();
    }
    TagManager::Clear();
}

}  // namespace
