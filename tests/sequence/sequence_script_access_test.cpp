// Sequence objects read and written by bytecode, one table per class: each
// row writes a property of a struct (whole, or at an index) in one program,
// then reads a path of properties in another, so a refused write shows that
// nothing changed. The data file is loaded with start-up's registration, so
// the sequence builtins the programs call are the registered ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asm.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame_loop.h"
#include "runner/run/main_entry.h"
#include "runner/run/run_state.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/vm/vm.h"
#include "runner/world/instance.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"
#include "support/script_wad.h"
#include "support/wad_fixture.h"

namespace {

constexpr int kNone = INT32_MIN;

// One access: `write` (a property, at `index` unless kNone) takes `value`;
// then `read` (a path such as "tracks[1].name") is read back.
struct Row {
    const char* what;
    std::function<ZZObjectBase*()> target;
    std::string write;
    int index;
    std::function<RValue()> value;
    std::string read;
    std::string expect;   // what the read shows (Show below)
    std::string message;  // a part of the raised error or the logged line; "" for none
};

// "a[1].b" -> push the struct, then each step.
std::string ReadProgram(const std::string& path) {
    std::string text = "push.v builtin.argument0\n";
    size_t from = 0;
    while (from <= path.size()) {
        size_t dot = path.find('.', from);
        if (dot == std::string::npos) dot = path.size();
        std::string step = path.substr(from, dot - from);
        const size_t open = step.find('[');
        if (open != std::string::npos) {
            text += "pushi " + step.substr(open + 1, step.size() - open - 2) + "\n";
            text += "push.v target." + step.substr(0, open) + "[]\n";
        } else {
            text += "push.v target." + step + "\n";
        }
        from = dot + 1;
    }
    return text + "ret.v";
}
std::string WriteProgram(const std::string& property, int index) {
    std::string text = "push.v builtin.argument1\npush.v builtin.argument0\n";
    if (index == kNone) return text + "pop.v.v target." + property + "\nexit.i";
    return text + "pushi " + std::to_string(index) + "\npop.v.v target." + property + "[]\nexit.i";
}

// Sequence objects shown by what tells them apart; anything else as printed.
std::string Show(const RValue& v) {
    if (RValue_GetKind(&v) == KIND_ARRAY) {
        std::string s = "[";
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i) s += (i ? "," : "") + Show(v.arr->elements[i]);
        return s + "]";
    }
    if (RValue_GetKind(&v) == KIND_OBJECT && v.obj) {
        if (auto* t = dynamic_cast<CSequenceBaseTrack*>(v.obj)) return std::string("track ") + (t->name ? t->name : "");
        if (auto* k = dynamic_cast<KeyframeBase*>(v.obj)) return "kf@" + TextOf(Real(k->frame));
        if (auto* k = dynamic_cast<CTrackKeyBase*>(v.obj)) return "key" + std::to_string(k->channel);
        if (auto* s = dynamic_cast<CSequence*>(v.obj)) return std::string("seq ") + (s->name ? s->name : "");
        if (dynamic_cast<CAnimCurve*>(v.obj)) return "curve";
    }
    // The properties that answer 32-bit integers say so.
    if (RValue_GetKind(&v) == KIND_INT32) return "int " + TextOf(v);
    return TextOf(v);
}

RValue Objects(std::initializer_list<ZZObjectBase*> objects) {
    RValue list{};
    ArrayRecord* a = RValue_NewOwnedArray(&list);
    for (ZZObjectBase* o : objects) {
        RValue v = o ? Obj(o) : Real(5);
        ArrayRecord_Append(a, &v);
    }
    return list;
}
RValue Reals(std::initializer_list<double> values) {
    RValue list{};
    ArrayRecord* a = RValue_NewOwnedArray(&list);
    for (double d : values) {
        RValue v = Real(d);
        ArrayRecord_Append(a, &v);
    }
    return list;
}

class SequenceScripts : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        Runner_InstallHooks();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RunState_Reset();
        SequenceManager::Reset();
        AnimCurveManager::Reset();
    }
    void TearDown() override {
        Error_SetThrowing(false);
        SequenceManager::Reset();
        AnimCurveManager::Reset();
        VM_Reset();
        RuntimeState_Reset();
        RunState_Reset();
        WadFixture::TearDown();
    }

    bool Build(const std::vector<std::string>& programs) { return ScriptWad_Load(programs, 2, &image_); }

    static HeldValue Run(int32_t i, std::vector<RValue> args) {
        HeldValue result;
        RValue_InitUnset(&result);
        Script_Perform(CALLABLE_SCRIPT_BASE + i, nullptr, nullptr, int32_t(args.size()), &result, args.data());
        return result;
    }
    static std::string Raised() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }

    // Builds the two programs of every row, then runs each row.
    void RunTable(const std::vector<Row>& rows) {
        std::vector<std::string> programs;
        for (const Row& r : rows) {
            programs.push_back(r.write.empty() ? "exit.i" : WriteProgram(r.write, r.index));
            programs.push_back(ReadProgram(r.read));
        }
        ASSERT_TRUE(Build(programs));
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.what);
            ZZObjectBase* target = r.target();
            Error_ClearPending();
            Error_SetLastErrorText("");
            std::string message;
            {
                ConsoleCapture capture;
                RValue value = r.value ? r.value() : Real(0);
                Run(int32_t(2 * i), {Obj(target), value});
                RValue_Release(&value);
                message = Raised() + capture.all();
            }
            Error_ClearPending();
            Error_SetLastErrorText("");
            HeldValue read = Run(int32_t(2 * i + 1), {Obj(target), Real(0)});
            // A read that raises (a bad index) reports here.
            message += Raised();
            if (r.message.empty()) {
                EXPECT_EQ(message, "");
            } else {
                EXPECT_NE(message.find(r.message), std::string::npos) << message;
            }
            if (!r.expect.empty()) {
                EXPECT_EQ(Show(read), r.expect);
            }
            Error_ClearPending();
            Error_SetLastErrorText("");
        }
    }

    // Loose objects the tables use, kept alive by the object container.
    template <class T>
    static T* Keep(T* o) {
        ObjectContainer_Add(o);
        return o;
    }
    static CSequenceBaseTrack* Track(int32_t type, const char* name) {
        CSequenceBaseTrack* t = Keep(SequenceTrack_New(type));
        t->name = Sequence_CopyText(name);
        return t;
    }
    static KeyframeBase* Frame(ESequenceKey kind, float frame) {
        KeyframeBase* k = Keep(Keyframe_New(kind));
        k->frame = frame;
        return k;
    }

    std::vector<uint8_t> image_;
};

// The list a sequence or track holds, checked link by link both ways.
std::string ListOf(CSequenceBaseTrack* first, CSequenceBaseTrack* last, CSequenceBaseClass* owner) {
    std::string s;
    CSequenceBaseTrack* prev = nullptr;
    for (CSequenceBaseTrack* t = first; t; prev = t, t = t->next) {
        if (t->prev != prev || t->parent != owner) return "broken at " + std::string(t->name);
        s += t->name;
    }
    return prev == last ? s : "broken end";
}

const char* const kBadIndex =
    "passed to tracks property is invalid\nYou can only overwrite an existing entry or add a new one just following "
    "the existing entries";

TEST_F(SequenceScripts, SequenceProperties) {
    CSequence* s = nullptr;
    CSequence* bare = nullptr;  // a sequence without event stores
    CSequenceBaseTrack *a = nullptr, *b = nullptr, *c = nullptr, *group = nullptr, *sub = nullptr;
    auto seq = [&] { return s; };
    auto fresh = [&] {  // a sequence of its own, no tracks
        s = SequenceManager::CreateSequence();
        s->length = 60;
        return s;
    };
    auto abc = [&] {
        a = Track(SEQ_TRACK_GRAPHIC, "a");
        b = Track(SEQ_TRACK_GRAPHIC, "b");
        c = Track(SEQ_TRACK_GRAPHIC, "c");
        return fresh();
    };
    const std::vector<Row> rows = {
        {"length -5 stores 0", fresh, "length", kNone, [] { return Real(-5); }, "length", "0", ""},
        {"volume -1 stores 0", seq, "volume", kNone, [] { return Real(-1); }, "volume", "0", ""},
        {"volume NaN stores 0", seq, "volume", kNone, [] { return Real(std::nan("")); }, "volume", "0", ""},
        {"loopmode 3 logs and keeps", seq, "loopmode", kNone, [] { return Real(3); }, "loopmode", "0",
         "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {"loopmode -1 logs and keeps", seq, "loopmode", kNone, [] { return Real(-1); }, "loopmode", "0",
         "out-of-bounds value -1.000000"},
        {"loopmode 2 stores", seq, "loopmode", kNone, [] { return Real(2); }, "loopmode", "2", ""},
        {"playbackSpeedType 2 logs", seq, "playbackSpeedType", kNone, [] { return Real(2); }, "playbackSpeedType", "0",
         "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
        {"name 12 reads \"12\"", seq, "name", kNone, [] { return Real(12); }, "name", "12", ""},
        {"length read at an index", seq, "", kNone, nullptr, "length[0]", "",
         "trying to index a property which is not an array"},
        {"length written at an index changes nothing", seq, "length", 0, [] { return Real(5); }, "length", "0",
         "trying to index a property which is not an array"},
        {"tracks at the count appends", abc, "tracks", 0, [&] { return Obj(a); }, "tracks", "[track a]", ""},
        {"tracks beyond the count raises", seq, "tracks", 2, [&] { return Obj(b); }, "tracks", "[track a]",
         kBadIndex},
        {"tracks at an index needs a track", seq, "tracks", 0, [&] { return Obj(s); }, "tracks", "[track a]",
         "Parameter passed to tracks property is not a track"},
        {"[a, b, c] reads back reversed", seq, "tracks", kNone, [&] { return Objects({a, b, c}); }, "tracks",
         "[track c,track b,track a]", ""},
        {"a whole array with a non-track changes nothing", seq, "tracks", kNone, [&] { return Objects({a, nullptr}); },
         "tracks", "[track c,track b,track a]", "Entry 1 in array passed to tracks property is not a track"},
        {"a non-array is ignored", seq, "tracks", kNone, [] { return Real(1); }, "tracks", "[track c,track b,track a]",
         ""},
        {"the old tracks written again in another order", seq, "tracks", kNone, [&] { return Objects({c, a, b, a}); },
         "tracks", "[track a,track b,track c]", ""},
        {"overwriting index 1 takes the place of b", seq, "tracks", 1,
         [&] {
             group = Track(SEQ_TRACK_GROUP, "g");
             sub = Track(SEQ_TRACK_GRAPHIC, "sub");
             group->AddTrack(sub);
             return Obj(sub);
         },
         "tracks", "[track a,track sub,track c]", ""},
        {"tracks read past the count", seq, "", kNone, nullptr, "tracks[3]", "",
         "trying to access index 3 from an array with 3 elements"},
        {"messageEventKeyframes without a store reads -1", [&] {
             bare = SequenceManager::CreateSequence();
             bare->messageEventKeyframes = nullptr;
             return bare;
         },
         "", kNone, nullptr, "messageEventKeyframes", "-1", ""},
        {"and raises on a write", [&] { return bare; }, "messageEventKeyframes", kNone,
         [&] { return Objects({Frame(ESequenceKey::MessageEvent, 1)}); }, "messageEventKeyframes", "-1",
         "Sequence data is corrupted"},
        {"momentKeyframes at the count", seq, "momentKeyframes", 0,
         [&] { return Obj(Frame(ESequenceKey::MomentEvent, 4)); }, "momentKeyframes", "[kf@4]", ""},
        {"momentKeyframes with a track", seq, "momentKeyframes", 0, [&] { return Obj(a); }, "momentKeyframes", "[kf@4]",
         "Parameter passed to momentKeyframes property is not a keyframe"},
        {"momentKeyframes past the count", seq, "momentKeyframes", 3,
         [&] { return Obj(Frame(ESequenceKey::MomentEvent, 9)); }, "momentKeyframes", "[kf@4]",
         "Array index 3 passed to momentKeyframes property is invalid"},
    };
    RunTable(rows);
    // The sub-track left its group for the sequence; b left the list whole.
    EXPECT_EQ(group->firstChild, nullptr);
    EXPECT_EQ(sub->parent, s);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(ListOf(s->firstTrack, s->lastTrack, s), "asubc");
}

TEST_F(SequenceScripts, TrackProperties) {
    CSequenceBaseTrack *t = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *clip = nullptr, *mask = nullptr,
                       *mask2 = nullptr, *linked = nullptr, *end = nullptr;
    auto real = [&] { return t ? t : (t = Track(SEQ_TRACK_REAL, "r")); };
    const std::vector<Row> rows = {
        {"renamed gain (any case) drives gain", real, "name", kNone, [] { return Str("GaIn"); }, "subType", "5", ""},
        {"an unknown name drives nothing", real, "name", kNone, [] { return Str("wobble"); }, "subType", "0", ""},
        {"type is read-only", real, "type", kNone, [] { return Real(4); }, "type", "3", "Unable to set property"},
        {"traits reads as an int32", real, "traits", kNone, [] { return Real(7.9); }, "traits", "int 7", ""},
        {"visible false", real, "visible", kNone, [] { return Bool(false); }, "visible", "0", ""},
        {"visible false again", real, "visible", kNone, [] { return Bool(false); }, "visible", "0", ""},
        {"enabled false", real, "enabled", kNone, [] { return Real(0); }, "enabled", "0", ""},
        {"visible true", real, "visible", kNone, [] { return Bool(true); }, "visible", "1", ""},
        {"interpolation 2 logs and keeps", real, "interpolation", kNone, [] { return Real(2); }, "interpolation", "0",
         "Trying to set interpolation property of track to out-of-bounds value 2.000000\n"},
        {"interpolation 1 stores", real, "interpolation", kNone, [] { return Real(1); }, "interpolation", "1", ""},
        {"keyframes at the count", real, "keyframes", 0, [] { return Obj(Frame(ESequenceKey::Real, 3)); }, "keyframes",
         "[kf@3]", ""},
        {"keyframes out of order are kept as written", real, "keyframes", 1,
         [] { return Obj(Frame(ESequenceKey::Real, 1)); }, "keyframes", "[kf@3,kf@1]", ""},
        {"keyframes whole with a non-keyframe", real, "keyframes", kNone, [&] { return Objects({t}); }, "keyframes",
         "[kf@3,kf@1]", "Invalid value found in keyframe array passed to keyframes property"},
        {"keyframes of a group read -1", [] { return Track(SEQ_TRACK_GROUP, "g"); }, "", kNone, nullptr, "keyframes",
         "-1", ""},
        {"and a write raises", [] { return Track(SEQ_TRACK_GROUP, "g"); }, "keyframes", kNone,
         [] { return Objects({}); }, "keyframes", "-1", "Track data is corrupted"},
        {"a linked track reads the end of its chain", [&] {
             end = Track(SEQ_TRACK_REAL, "end");
             end->GetKeyframeStore()->keyframes.push_back(Frame(ESequenceKey::Real, 8));
             CSequenceBaseTrack* middle = Track(SEQ_TRACK_REAL, "middle");
             middle->PutTag(new TagLink(end->id));
             linked = Track(SEQ_TRACK_REAL, "linked");
             linked->PutTag(new TagLink(middle->id));
             return linked;
         },
         "", kNone, nullptr, "keyframes", "[kf@8]", ""},
        {"linkedTrack", [&] { return linked; }, "", kNone, nullptr, "linkedTrack.name", "middle", ""},
        {"a track's tracks keep the array's order", [&] {
             a = Track(SEQ_TRACK_GRAPHIC, "a");
             b = Track(SEQ_TRACK_GRAPHIC, "b");
             c = Track(SEQ_TRACK_GRAPHIC, "c");
             return Track(SEQ_TRACK_GROUP, "group");
         },
         "tracks", kNone, [&] { return Objects({a, b, c}); }, "tracks", "[track a,track b,track c]", ""},
        {"a track cannot go among its own sub-tracks", [&] { return a; }, "tracks", 0,
         [&] { return Obj(a->parent); }, "tracks", "[]", "cannot be placed among its own sub-tracks"},
        {"mask takes a type-9 track", [&] {
             clip = Track(SEQ_TRACK_CLIPMASK, "clip");
             mask = Track(SEQ_TRACK_CLIPMASK_MASK, "m1");
             return clip;
         },
         "mask", kNone, [&] { return Obj(mask); }, "mask.name", "m1", ""},
        {"mask refuses a subject track", [&] { return clip; }, "mask", kNone,
         [] { return Obj(Track(SEQ_TRACK_CLIPMASK_SUBJECT, "s")); }, "mask.name", "m1",
         "Attempting to set mask track to an invalid value"},
        {"subject takes a type-10 track", [&] { return clip; }, "subject", kNone,
         [] { return Obj(Track(SEQ_TRACK_CLIPMASK_SUBJECT, "s1")); }, "tracks", "[track s1,track m1]", ""},
        {"a new mask takes the old one's place", [&] { return clip; }, "mask", kNone,
         [&] { return Obj(mask2 = Track(SEQ_TRACK_CLIPMASK_MASK, "m2")); }, "tracks", "[track s1,track m2]", ""},
        {"mask at an index", [&] { return clip; }, "mask", 0, [&] { return Obj(mask); }, "mask.name", "m2",
         "trying to index a property which is not an array"},
    };
    RunTable(rows);
    // Only the disabling tag is left; the old mask left its list whole.
    EXPECT_EQ(t->tags->count, 1);
    EXPECT_TRUE(t->HasTag(TRACK_TAG_DISABLE));
    EXPECT_EQ(mask->parent, nullptr);
    EXPECT_EQ(ListOf(clip->firstChild, clip->lastChild, clip), "s1m2");
}

TEST_F(SequenceScripts, KeyframeAndKeyProperties) {
    KeyframeBase* kf = nullptr;
    CTrackKeyBase *k0 = nullptr, *k2 = nullptr;
    CColorTrackKey* colour = nullptr;
    CRealTrackKey* real = nullptr;
    CTextTrackKey* text = nullptr;
    CAnimCurve* embedded = nullptr;
    auto frame = [&] { return kf; };
    auto colourKey = [&] { return colour ? colour : (colour = Keep(static_cast<CColorTrackKey*>(TrackKey_New(ESequenceKey::Colour)))); };
    auto realKey = [&] { return real ? real : (real = Keep(static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real)))); };
    auto textKey = [&] {
        if (!text) {
            text = Keep(static_cast<CTextTrackKey*>(TrackKey_New(ESequenceKey::Text)));
            text->alignment = 0x301;
        }
        return text;
    };
    CSequenceKeyStore* nowhere = nullptr;
    const std::vector<Row> rows = {
        {"channels read in channel order", [&] {
             kf = Frame(ESequenceKey::Real, 0);
             k2 = Keep(TrackKey_New(ESequenceKey::Real));
             k2->channel = 2;
             kf->channels->Insert(2, k2);
             k0 = Keep(TrackKey_New(ESequenceKey::Real));
             k0->channel = 0;
             kf->channels->Insert(0, k0);
             return kf;
         },
         "", kNone, nullptr, "channels", "[key0,key2]", ""},
        {"a missing channel", frame, "", kNone, nullptr, "channels[1]", "",
         "Channel with index 1 not found in keyframe"},
        {"a key written at index 5 becomes channel 5", frame, "channels", 5,
         [] { return Obj(TrackKey_New(ESequenceKey::Real)); }, "channels[5].channel", "5", ""},
        {"channels at an index need a key", frame, "channels", 1, [&] { return Obj(kf); }, "channels",
         "[key0,key2,key5]", "Parameter passed to channels property is not a keyframe channel"},
        {"channels whole with a non-key", frame, "channels", kNone, [&] { return Objects({k0, nullptr}); }, "channels",
         "[key0,key2,key5]", "Entry 1 in array passed to channels property is not an keyframe channel"},
        {"channels whole: each under its own channel", frame, "channels", kNone, [&] { return Objects({k2}); },
         "channels", "[key2]", ""},
        {"frame", frame, "frame", kNone, [] { return Real(12.5); }, "frame", "12.50", ""},
        {"stretch", frame, "stretch", kNone, [] { return Real(3); }, "stretch", "1", ""},
        {"colour [0.5, 1, 0, 0] is red with alpha 127", colourKey, "colour", kNone,
         [] { return Reals({0.5, 1, 0, 0}); }, "color", "[0.50,1,0,0]", ""},
        {"colour 300 at index 1 stores 255", colourKey, "colour", 1, [] { return Real(300); }, "colour[1]", "1", ""},
        {"colour -1 at index 2 stores 255", colourKey, "colour", 2, [] { return Real(-1); }, "colour[2]", "1", ""},
        {"colour 0.5 at index 3 stores 127", colourKey, "colour", 3, [] { return Real(0.5); }, "colour[3]", "0.50",
         ""},
        {"colour at index 4", colourKey, "colour", 4, [] { return Real(1); }, "colour", "[0.50,1,1,0.50]",
         "Specified array index 4 out of range trying to set colour track key value"},
        {"colour of three elements", colourKey, "color", kNone, [] { return Reals({1, 1, 1}); }, "colour",
         "[0.50,1,1,0.50]", "Invalid array passed to color property"},
        {"an embedded curve", realKey, "curve", kNone,
         [&] { return Obj(embedded = Keep(new CAnimCurve())); }, "curve", "curve", ""},
        {"a curve index that names no curve", realKey, "curve", kNone, [] { return Real(7); }, "curve", "curve",
         "Invalid curve passed to curve property of keyframe channel"},
        {"a number written to value drops the curve", realKey, "value", kNone, [] { return Real(0.25); }, "curve",
         "-1", ""},
        {"a curve of the table by its index", realKey, "curve", kNone,
         [] { return Real(AnimCurveManager::NewCurve()->index); }, "curve", "curve", ""},
        {"curve at an index", realKey, "curve", 0, [] { return Real(0); }, "curve", "curve",
         "trying to index a property which is not an array"},
        {"wrapMode 3 reads 1", textKey, "wrapMode", kNone, [] { return Real(3); }, "wrapMode", "1", ""},
        {"alignmentV 2 on 0x301 leaves 0x201", textKey, "alignmentV", kNone, [] { return Real(2); }, "alignmentV",
         "int 2", ""},
        {"alignmentH stays", textKey, "", kNone, nullptr, "alignmentH", "int 1", ""},
        {"a store's keyframes at an index",
         [&] { return nowhere = static_cast<CSequenceKeyStore*>(Keep(KeyframeStore_New(ESequenceKey::Sequence))); },
         "keyframes", 0, [] { return Obj(Frame(ESequenceKey::Sequence, 2)); }, "keyframes", "[]",
         "Can't currently set an individual element of the keyframes property"},
        {"a store's keyframes whole", [&] { return nowhere; }, "keyframes", kNone,
         [] { return Objects({Frame(ESequenceKey::Sequence, 2)}); }, "keyframes", "[kf@2]", ""},
        {"sequence slot 7 empty", [] { return Keep(TrackKey_New(ESequenceKey::Sequence)); }, "sequence", kNone,
         [] { return Real(7); }, "sequence", "-1", "Invalid sequence passed to sequence property of keyframe channel"},
        {"events at the count", [] { return Keep(TrackKey_New(ESequenceKey::MessageEvent)); }, "events", 0,
         [] { return Str("go"); }, "events", "[go]", ""},
        {"events past the count", [] { return Keep(TrackKey_New(ESequenceKey::MessageEvent)); }, "events", 1,
         [] { return Str("go"); }, "events", "[]", "Array index 1 passed to events property is invalid"},
    };
    RunTable(rows);
    EXPECT_EQ(colour->colour, 0x7F7FFFFFu);  // red and green 255, blue and alpha 127
    EXPECT_EQ(text->alignment, 0x201);
    EXPECT_EQ(embedded->index, -1);
    EXPECT_EQ(real->hasEmbeddedCurve, 0);
    EXPECT_EQ(real->embeddedCurve, nullptr);
    EXPECT_EQ(real->Curve(), AnimCurveManager::GetCurve(real->curveIndex));
}

}  // namespace

namespace {

// A call of a builtin with the row's arguments, its result shown.
TEST_F(SequenceScripts, InstanceProperties) {
    CSequence* s = nullptr;
    CSequenceInstance* i = nullptr;
    auto inst = [&] { return i; };
    auto fresh = [&] {
        s = SequenceManager::CreateSequence();
        s->length = 60;
        i = SequenceInstances::Create();
        i->sequence = s->index;
        return i;
    };
    const std::vector<Row> rows = {
        {"headPosition 1000 stores the length", fresh, "headPosition", kNone, [] { return Real(1000); },
         "headPosition", "60", ""},
        {"headPosition -3 stores 0", inst, "headPosition", kNone, [] { return Real(-3); }, "headPosition", "0", ""},
        {"headPosition NaN stores 0", inst, "headPosition", kNone, [] { return Real(std::nan("")); }, "headPosition",
         "0", ""},
        {"headPosition 12.5 stores", inst, "headPosition", kNone, [] { return Real(12.5); }, "headPosition", "12.50",
         ""},
        {"headPosition at an index changes nothing", inst, "headPosition", 0, [] { return Real(3); }, "headPosition",
         "12.50", "trying to index a property which is not an array"},
        {"headDirection -4 stores -1", inst, "headDirection", kNone, [] { return Real(-4); }, "headDirection", "-1", ""},
        {"headDirection 0 keeps it", inst, "headDirection", kNone, [] { return Real(0); }, "headDirection", "-1", ""},
        {"headDirection 7 stores 1", inst, "headDirection", kNone, [] { return Real(7); }, "headDirection", "1", ""},
        {"speedScale unchecked", inst, "speedScale", kNone, [] { return Real(-2); }, "speedScale", "-2", ""},
        {"volume -1 stores 0", inst, "volume", kNone, [] { return Real(-1); }, "volume", "0", ""},
        {"paused raises", inst, "paused", kNone, [] { return Real(1); }, "paused", "0", "Unable to set property"},
        {"finished reads", inst, "", kNone, nullptr, "finished", "0", ""},
        {"elementID with no element showing it", inst, "", kNone, nullptr, "elementID", "-1", ""},
        {"async_load outside an async event", inst, "", kNone, nullptr, "async_load", "ref ds_map -1", ""},
        {"event_data is read-only", inst, "event_data", kNone, [] { return Real(3); }, "event_data", "ref ds_map -1",
         "Unable to set property"},
        {"activeTracks before any update", inst, "", kNone, nullptr, "activeTracks", "[]", ""},
        {"activeTracks past the count", inst, "", kNone, nullptr, "activeTracks[0]", "",
         "trying to access index 0 from an array with 0 elements"},
        {"sequence reads the struct", inst, "", kNone, nullptr, "sequence", "seq ", ""},
        {"sequence 9999 logs and keeps", inst, "sequence", kNone, [] { return Real(9999); }, "sequence", "seq ",
         "sequence property - specified sequence does not exist\n"},
        {"sequence a track logs and keeps", inst, "sequence", kNone,
         [&] { return Obj(Track(SEQ_TRACK_GROUP, "g")); }, "sequence", "seq ",
         "sequence property - specified object is not a sequence\n"},
        {"sequence written a struct stores its index and logs it", inst, "sequence", kNone,
         [&] {
             CSequence* other = SequenceManager::CreateSequence();
             other->name = Sequence_CopyText("other");
             return Obj(other);
         },
         "sequence", "seq other", "setting sequence ID 1!!!\n"},
        {"sequence written at an index raises", inst, "sequence", 0, [] { return Real(0); }, "sequence", "seq other",
         "trying to index a property which is not an array"},
    };
    RunTable(rows);
    // The head moved as a whole: the previous position follows it.
    EXPECT_EQ(i->lastHeadPosition, i->headPosition);
}

TEST_F(SequenceScripts, EvaluationNodeProperties) {
    TrackEvalNode* n = nullptr;
    std::vector<TrackEvalNode*> made;
    auto node = [&] { return n; };
    auto of = [&](int32_t type) {
        return [&n, &made, type] {
            n = Keep(new TrackEvalNode());
            n->track = Track(type, "t");
            made.push_back(n);
            return n;
        };
    };
    auto sprite = of(SEQ_TRACK_GRAPHIC);
    auto text = of(SEQ_TRACK_TEXT);
    const std::vector<Row> rows = {
        {"spriteIndex of an audio node", of(SEQ_TRACK_AUDIO), "", kNone, nullptr, "spriteIndex", "-1", ""},
        {"instanceID of a graphic node", sprite, "", kNone, nullptr, "instanceID", "ref instance -4", ""},
        {"posx rebuilds the matrix", node, "posx", kNone, [] { return Real(10); }, "matrix[12]", "10", ""},
        {"posx at an index", node, "posx", 2, [] { return Real(3); }, "posx", "10",
         "trying to index a property which is not an array"},
        {"xorigin reads back", node, "xorigin", kNone, [] { return Real(4); }, "xorigin", "4", ""},
        {"colourmultiply and colormultiply alias", node, "colourmultiply", kNone,
         [] { return Reals({1, 0.5, 0.5, 0.5}); }, "colormultiply", "[1,0.50,0.50,0.50]", ""},
        {"coloradd from an integer", node, "coloradd", kNone, [] { return Real(double(0x80FF0000u)); }, "colouradd",
         "[0.50,1,0,0]", ""},
        {"colormultiply at index 4", node, "colormultiply", 4, [] { return Real(0); }, "colormultiply[0]", "1",
         "Trying to access index 4 from an array with 4 elements"},
        {"colormultiply a short array", node, "colormultiply", kNone, [] { return Reals({1, 2}); }, "colormultiply[0]",
         "1", "Invalid array passed to colorMultiply property"},
        {"matrix [1, 2, 3] raises", node, "matrix", kNone, [] { return Reals({1, 2, 3}); }, "matrix[0]", "1",
         "Invalid array passed to matrix property"},
        {"matrix at index 16 raises", node, "matrix", 16, [] { return Real(1); }, "matrix[0]", "1",
         "Trying to access index 16 from an array with 16 elements"},
        {"matrix at index 13", node, "matrix", 13, [] { return Real(7); }, "matrix[13]", "7", ""},
        {"rotation 90 turns the matrix", node, "rotation", kNone, [] { return Real(90); }, "matrix[1]", "-1", ""},
        {"thickness of a graphic node changes nothing", sprite, "thickness", kNone, [] { return Real(3); },
         "thickness", "0", ""},
        {"coreColour of a graphic node at index 9 changes nothing", node, "coreColour", 9, [] { return Real(1); },
         "coreColour", "[0,0,0,0]", ""},
        {"frameSizeX of a graphic node", node, "frameSizeX", kNone, [] { return Real(3); }, "frameSizeX", "-1", ""},
        {"coreColor of a text node without a record", text, "", kNone, nullptr, "coreColor", "[0,0,0,0]", ""},
        {"glowEnd makes the record", node, "glowEnd", kNone, [] { return Real(5); }, "glowEnd", "5", ""},
        {"glowStart keeps its default", node, "", kNone, nullptr, "glowStart", "0", ""},
        {"glowColour from an integer", node, "glowColour", kNone, [] { return Real(double(0xFF102030u)); },
         "glowColor[1]", "0.06", ""},
        {"glowColour at index 2", node, "glowColour", 2, [] { return Real(1); }, "glowColor[2]", "1", ""},
        {"glowColour at index 9 of a text node", node, "glowColour", 9, [] { return Real(1); }, "glowColor[2]", "1",
         "Trying to access index 9 from an array with 4 elements"},
        {"glowEnabled at an index", node, "glowEnabled", 0, [] { return Real(1); }, "glowEnabled", "0",
         "trying to index a property which is not an array"},
        {"characterSpacing of a text node", node, "characterSpacing", kNone, [] { return Real(2); },
         "characterSpacing", "2", ""},
    };
    RunTable(rows);
    ASSERT_EQ(made.size(), 4u);
    // The graphic node: the transform, matrix and colour writes each set their
    // parameter's bit; the x origin is the script's from now on.
    for (int32_t bit : {8, 9, 10, 14, 15, 16}) EXPECT_TRUE(made[1]->setFlags >> bit & 1) << bit;
    EXPECT_TRUE(made[1]->scriptSetFlags & EVALNODE_SCRIPT_XORIGIN);
    EXPECT_FALSE(made[1]->scriptSetFlags & EVALNODE_SCRIPT_YORIGIN);
    EXPECT_FALSE(made[2]->hasTextEffects);
    EXPECT_EQ(made[2]->setFlags, 0u);
    // The text node's record came with the first effect written.
    EXPECT_TRUE(made[3]->hasTextEffects);
    for (int32_t bit : {21, 27, 28}) EXPECT_TRUE(made[3]->setFlags >> bit & 1) << bit;
    EXPECT_EQ(made[3]->textEffects.glowColour, 0x30FF10u);
}

// One builtin call: `args` is evaluated once, just before the call, and
// gives values the call owns (released after it).
struct Call {
    const char* what;
    const char* name;
    std::function<std::vector<RValue>()> args;
    std::string expect;
    std::string message;
};
constexpr size_t kMostArgs = 3;

std::string CallProgram(const char* name, size_t argc) {
    std::string text;
    for (size_t i = argc; i-- > 0;) text += "push.v builtin.argument" + std::to_string(i) + "\n";
    return text + "call " + name + " " + std::to_string(argc) + "\nret.v";
}

class SequenceBuiltins : public SequenceScripts {
protected:
    // Each call's arguments are made only once the data file is loaded (they
    // may make sequences and keep objects), so every call gets a program for
    // each argument count and runs the one its arguments need.
    void RunCalls(const std::vector<Call>& calls) {
        std::vector<std::string> programs;
        for (const Call& c : calls)
            for (size_t argc = 0; argc <= kMostArgs; ++argc) programs.push_back(CallProgram(c.name, argc));
        ASSERT_TRUE(Build(programs));
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(calls[i].what);
            Error_ClearPending();
            Error_SetLastErrorText("");
            std::vector<RValue> a = calls[i].args();
            ASSERT_LE(a.size(), kMostArgs);
            HeldValue r = Run(int32_t(i * (kMostArgs + 1) + a.size()), a);
            for (RValue& v : a) RValue_Release(&v);
            const std::string message = Raised();
            if (calls[i].message.empty()) {
                EXPECT_EQ(message, "");
            } else {
                EXPECT_NE(message.find(calls[i].message), std::string::npos) << message;
            }
            EXPECT_EQ(Show(r), calls[i].expect);
        }
        Error_ClearPending();
        Error_SetLastErrorText("");
    }
};

TEST_F(SequenceBuiltins, ConstructorsTestsAndLookups) {
    CSequence *made = nullptr, *gone = nullptr, *loaded = nullptr;
    // One argument, made here: each evaluation gives its own reference.
    auto one = [](RValue v) {
        auto held = std::make_shared<HeldValue>(v);
        return [held] {
            RValue copy;
            RValue_Copy(&copy, held.get());
            return std::vector<RValue>{copy};
        };
    };
    auto some = [](std::function<RValue()> f) { return [f] { return std::vector<RValue>{f()}; }; };
    const std::vector<Call> calls = {
        {"track type 12", "sequence_track_new", one(Real(12)), "-1", "Unsupported track type"},
        {"track type 15", "sequence_track_new", one(Real(15)), "-1", "Unsupported track type"},
        {"track type 16", "sequence_track_new", one(Real(16)), "-1", "Unsupported track type"},
        {"track type 0", "sequence_track_new", one(Real(0)), "-1", "Unsupported track type"},
        {"track type 9 has no store", "sequence_track_new", one(Real(9)), "track ", ""},
        {"keyframe type 19", "sequence_keyframe_new", one(Real(19)), "-1", "Unsupported keyframe type"},
        {"key type 8", "sequence_keyframedata_new", one(Real(8)), "-1", "Unsupported keyframe type"},
        {"a moment keyframe", "sequence_keyframe_new", one(Real(16)), "kf@0", ""},
        {"a message key", "sequence_keyframedata_new", one(Real(15)), "key-1", ""},
        {"keyframe without its type", "sequence_keyframe_new", [] { return std::vector<RValue>{}; }, "-1",
         "sequencekeyframe_new() - requires a type parameter"},
        {"a new sequence", "sequence_create", [] { return std::vector<RValue>{}; }, "seq ", ""},
        {"exists: a struct that is no sequence", "sequence_exists",
         some([] { return Obj(Keep(SequenceTrack_New(SEQ_TRACK_GROUP))); }), "0", ""},
        {"exists: -1", "sequence_exists", one(Real(-1)), "0", ""},
        {"exists: a sequence", "sequence_exists", some([&] { return Obj(made = SequenceManager::CreateSequence()); }),
         "1", ""},
        {"destroyed", "sequence_destroy", some([&] { return Obj(gone = SequenceManager::CreateSequence()); }), "-1",
         ""},
        {"exists: a destroyed sequence", "sequence_exists", some([&] { return Obj(gone); }), "0", ""},
        {"destroying a data-file sequence", "sequence_destroy",
         some([&] {
             loaded = SequenceManager::CreateSequence();
             loaded->fromDataFile = true;
             loaded->name = Sequence_CopyText("seq_loaded");
             return Real(loaded->index);
         }),
         "-1", "sequence_destroy() - can't delete a sequence created in the IDE"},
        {"found by name", "sequence_get", one(Str("seq_loaded")), "seq seq_loaded", ""},
        {"an index past the table", "sequence_get", one(Real(99)), "-1", "invalid reference"},
        {"override on a sequence", "sequence_instance_override_object",
         [&] { return std::vector<RValue>{Obj(made), Real(0), Real(0)}; }, "-1",
         "sequence_instance_override_object() - specified sequence instance is not valid"},
    };
    RunCalls(calls);
    EXPECT_TRUE(SequenceManager::SequenceExists(loaded));
    EXPECT_FALSE(SequenceManager::SequenceExists(gone));
}

TEST_F(SequenceBuiltins, ObjectsASequencePlacesAreListedOnceInWalkOrder) {
    CSequence *outer = nullptr, *inner = nullptr;
    // A sequence track with one keyframe naming each sequence given.
    auto sequenceTrack = [](std::initializer_list<const CSequence*> sequences) {
        CSequenceBaseTrack* t = Keep(SequenceTrack_New(SEQ_TRACK_SEQUENCE));
        float frame = 0;
        for (const CSequence* q : sequences) {
            KeyframeBase* k = Keep(Keyframe_New(ESequenceKey::Sequence));
            k->frame = frame++;
            auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(ESequenceKey::Sequence));
            key->channel = 0;
            key->sequenceIndex = q->index;
            k->channels->Insert(0, key);
            t->GetKeyframeStore()->keyframes.push_back(k);
        }
        return t;
    };
    auto instanceTrack = [](std::initializer_list<int32_t> objects) {
        CSequenceBaseTrack* t = Keep(SequenceTrack_New(SEQ_TRACK_INSTANCE));
        float frame = 0;
        for (int32_t o : objects) {
            KeyframeBase* k = Keep(Keyframe_New(ESequenceKey::Instance));
            k->frame = frame++;
            auto* key = static_cast<CInstanceTrackKey*>(TrackKey_New(ESequenceKey::Instance));
            key->channel = 0;
            key->objectIndex = o;
            k->channels->Insert(0, key);
            t->GetKeyframeStore()->keyframes.push_back(k);
        }
        return t;
    };
    const std::vector<Call> calls = {
        {"three keyframes of one object, a nested sequence, a sequence naming itself", "sequence_get_objects",
         [&] {
             inner = SequenceManager::CreateSequence();
             inner->AddTrack(instanceTrack({4, 3}));
             outer = SequenceManager::CreateSequence();
             outer->AddTrack(instanceTrack({3, 3, -1, 3}), true);
             CSequenceBaseTrack* nested = Keep(SequenceTrack_New(SEQ_TRACK_SEQUENCE));
             for (int32_t index : {inner->index, outer->index}) {
                 KeyframeBase* k = Keep(Keyframe_New(ESequenceKey::Sequence));
                 k->frame = float(index);
                 auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(ESequenceKey::Sequence));
                 key->channel = 0;
                 key->sequenceIndex = index;
                 k->channels->Insert(0, key);
                 nested->GetKeyframeStore()->keyframes.push_back(k);
             }
             outer->AddTrack(nested, true);
             outer->AddTrack(instanceTrack({5}), true);
             return std::vector<RValue>{Obj(outer)};
         },
         "[ref object 3,ref object 4,ref object 5]", ""},
        {"a name that names nothing", "sequence_get_objects", [] { return std::vector<RValue>{Str("nothing")}; },
         "-1", ""},
        // Sub-tracks as deep as a script may nest them: the deepest track's
        // object comes before the next track's.
        {"an instance track 200 000 sub-tracks deep", "sequence_get_objects",
         [&] {
             CSequence* s = SequenceManager::CreateSequence();
             CSequenceBaseTrack* group = SequenceTrack_New(SEQ_TRACK_GROUP);
             s->AddTrack(group, true);
             for (int32_t i = 2; i < 200000; ++i) {
                 CSequenceBaseTrack* sub = SequenceTrack_New(SEQ_TRACK_GROUP);
                 group->AddTrack(sub);
                 group = sub;
             }
             group->AddTrack(instanceTrack({6}));
             s->AddTrack(instanceTrack({2}), true);
             return std::vector<RValue>{Obj(s)};
         },
         "[ref object 6,ref object 2]", ""},
        // Each of 64 sequences names the next one twice: a walk that entered
        // a sequence again for each naming would never end.
        {"sequences naming the next one twice, 64 deep", "sequence_get_objects",
         [&] {
             CSequence* next = SequenceManager::CreateSequence();
             next->AddTrack(instanceTrack({9}));
             for (int i = 1; i < 64; ++i) {
                 CSequence* s = SequenceManager::CreateSequence();
                 s->AddTrack(sequenceTrack({next, next}));
                 s->AddTrack(instanceTrack({i % 2 ? 7 : 8}), true);
                 next = s;
             }
             return std::vector<RValue>{Obj(next)};
         },
         "[ref object 9,ref object 7,ref object 8]", ""},
    };
    RunCalls(calls);
}

}  // namespace
