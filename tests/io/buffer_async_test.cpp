// Buffers saved and loaded in the next delivery pass: single requests in the
// folder "default", groups in a folder of their name, one event 72 each, and
// loads that hold their buffer until the event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/core/reftype.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_map.h"
#include "support/capture.h"

namespace {

class BufferAsync : public AsyncEventsTest {
protected:
    RValue Buffer(const std::string& bytes, int32_t type = BUFFER_GROW) {
        HeldValue r = Call("buffer_create", {Real(double(bytes.size())), Real(type), Real(1)});
        IBuffer* b = Buffer_Get(RefValue_Index(r.i64));
        std::memcpy(b->data, bytes.data(), bytes.size());
        b->usedSize = uint32_t(bytes.size());
        return Kind(KIND_REF, r.i64);
    }
    static std::string Contents(const RValue& ref) {
        const IBuffer* b = Buffer_Get(RefValue_Index(ref.i64));
        return std::string(reinterpret_cast<const char*>(b->data), b->size);
    }
};

TEST_F(BufferAsync, ASingleSaveLandsInDefaultWithOneEvent) {
    const RValue b = Buffer("hello");
    const double id = Number("buffer_save_async", {b, Str("one.txt"), Real(0), Real(-1)});
    EXPECT_GE(id, 0);
    // The bytes are taken at the call: later changes do not reach the file.
    Buffer_Get(RefValue_Index(b.i64))->data[0] = 'J';
    EXPECT_FALSE(fs::exists(area_ + "default/one.txt")) << "nothing before the pass";
    HandleHttpEvents();
    EXPECT_EQ(ReadFile(area_ + "default/one.txt"), "hello");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].number, 72);
    EXPECT_EQ(events()[0].id, id);
    EXPECT_EQ(events()[0].status, 1);
    EXPECT_EQ(events()[0].error, 0);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(BufferAsync, AGroupSavesIntoItsFolderWithOneEvent) {
    const RValue a = Buffer("aaa"), b = Buffer("bbbb");
    Call("buffer_async_group_begin", {Str("slot1")});
    EXPECT_EQ(Number("buffer_save_async", {a, Str("a.dat"), Real(1), Real(-1)}), -1);
    EXPECT_EQ(Number("buffer_save_async", {b, Str("b.dat"), Real(0), Real(2)}), -1);
    EXPECT_EQ(Error("buffer_load_async", {a, Str("a.dat"), Real(0), Real(-1)}),
              "mixing async save and loads in the same group");
    const double id = Number("buffer_async_group_end", {});
    EXPECT_GE(id, 0);
    HandleHttpEvents();
    EXPECT_EQ(ReadFile(area_ + "slot1/a.dat"), "aa");
    EXPECT_EQ(ReadFile(area_ + "slot1/b.dat"), "bb");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].id, id);
    EXPECT_EQ(events()[0].status, 1);

    // A name that already is a path of the save area is written as it is.
    Call("buffer_async_group_begin", {Str("slot2")});
    Number("buffer_save_async", {a, Str((area_ + "direct.dat").c_str()), Real(0), Real(-1)});
    Number("buffer_async_group_end", {});
    HandleHttpEvents();
    EXPECT_EQ(ReadFile(area_ + "direct.dat"), "aaa");
    EXPECT_FALSE(fs::exists(area_ + "slot2/direct.dat"));
}

TEST_F(BufferAsync, LoadsHoldTheirBufferUntilTheEvent) {
    Put(area_ + "default/in.dat", "12345");
    Put(area_ + "plain.dat", "xyz");
    const RValue fixed = Buffer("......", BUFFER_FIXED), grow = Buffer("ab");
    Number("buffer_load_async", {fixed, Str("in.dat"), Real(3), Real(-1)});
    Number("buffer_load_async", {grow, Str("plain.dat"), Real(4), Real(-1)});
    Number("buffer_load_async", {grow, Str("nowhere.dat"), Real(0), Real(-1)});
    EXPECT_EQ(Error("buffer_delete", {fixed}), "Cannot delete buffer, it's in use by 1 others");
    HandleHttpEvents();
    EXPECT_EQ(Contents(fixed), "...123") << "what fits from the offset";
    EXPECT_EQ(Contents(grow), std::string("ab\0\0xyz", 7)) << "a grow buffer grows to offset + length";
    ASSERT_EQ(events().size(), 3u);
    std::vector<double> statuses;
    for (const Event& e : events()) statuses.push_back(e.status);
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<double>{0, 1, 1})) << "the missing file fails its request alone";
    EXPECT_EQ(Error("buffer_delete", {fixed}), "") << "the event gave the buffer back";
}

TEST_F(BufferAsync, GroupMisuseIsRaised) {
    EXPECT_EQ(Error("buffer_async_group_end", {}), "no matching buffer_group_begin");
    EXPECT_EQ(Error("buffer_async_group_begin", {Str("a b")}),
              "Group name should not contain whitespace or slash characters.");
    EXPECT_EQ(Error("buffer_async_group_begin", {Str("../up")}),
              "Group name should not contain whitespace or slash characters.");
    Call("buffer_async_group_begin", {Str("g")});
    EXPECT_EQ(Error("buffer_async_group_begin", {Str("h")}), "only one buffer group at a time");
    EXPECT_EQ(Error("buffer_async_group_end", {}), "no content in group to save");
    EXPECT_TRUE(BufferAsyncGroup_IsOpen()) << "an empty group stays open";

    // Two loads of which one ships with the game.
    Put(game_ + "shipped.dat", "s");
    const RValue a = Buffer("x"), b = Buffer("y");
    Number("buffer_load_async", {a, Str("shipped.dat"), Real(0), Real(-1)});
    Number("buffer_load_async", {b, Str("saved.dat"), Real(0), Real(-1)});
    ConsoleCapture capture;
    EXPECT_EQ(Error("buffer_async_group_end", {}), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_TRUE(capture.contains("LOAD: numFiles 2, numBundleFiles 1")) << capture.all();
    EXPECT_FALSE(BufferAsyncGroup_IsOpen());
    EXPECT_EQ(Error("buffer_delete", {a}), "") << "refused loads give their buffers back";
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(BufferAsync, OptionsAnswerByTheirTable) {
    EXPECT_EQ(Number("buffer_async_group_option", {Str("subtitle"), Str("Slot")}), 1);
    EXPECT_EQ(Number("buffer_async_group_option", {Str("showdialog"), Real(1)}), 1);
    EXPECT_EQ(Number("buffer_async_group_option", {Str("accountindex"), Real(3)}), 0);
    ConsoleCapture capture;
    EXPECT_EQ(Number("buffer_async_group_option", {Str("nonsense"), Real(3)}), 0);
    EXPECT_TRUE(capture.contains("unknown option nonsense passed to F_BUFFER_Async_Group_Option"));
    // "temprloc" opens no folder of the disk to saves.
    EXPECT_EQ(Number("buffer_async_group_option", {Str("temprloc"), Str("/")}), 0);
    EXPECT_FALSE(LoadSave_IsAllowedPath(SaveAllowList, "/etc/passwd"));
    EXPECT_TRUE(capture.contains("\"temprloc\" may name only the temporary or cache folder"));
}

}  // namespace
