// scrRoomProperties: the level table. room_prop_get maps a room (or a room's
// name) to a new record of what the answer box accepts there and where its two
// routes lead; rooms without a row get the default record. scrStructs:
// inputResponse, a level object's reply to the answer box.
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"

namespace {

constexpr int32_t kNoRoom = -1;  // undefined in the record

// A text member: nullptr stands for undefined.
struct Row {
    int32_t room;
    const char* answer;
    const char* antiAnswer;  // nullptr: the think/way test of rn002
    int32_t next, before;
    const char* antiFile;
    const char* antiCsv;
};

// In lookup order; "" is the empty string.
constexpr Row kTable[] = {
    {rdemoend, "", "", rRate, rSecret, "", ""},
    {rTest, " ", "", rAchievement, rAchievement, "", ""},
    {rTutorialFirst, "", "", rCup, kNoRoom, "", ""},
    {r000, "", "", kNoRoom, kNoRoom, "tutorial.log", "anti_001"},
    {rCup, "cup", "?", rPlatformer, r000, "log_error", "anti_002"},
    {rPlatformer, "", "", rListen, rCup, "log150114.txt", "anti_003"},
    {rListen, "", "mp3", rWorld, rPlatformer, "log150210.txt", "anti_004"},
    // The map puzzle of room 6 leads to this word.
    {rWorld, "cartographer", "", rBomb, rListen, "log150220.txt", "anti_005"},
    {rBomb, "", "", rMouse, rWorld, "log150307.txt", "anti_006"},
    {rMouse, "", "takemetothevictory", rAchievement, rBomb, "log150315.txt", "anti_007"},
    {rAchievement, "", "", rRate, rMouse, "log150421.txt", "anti_009"},
    {rHangman, "", "", rRate, rMouse, "log150505.txt", "anti_Hangman"},
    {rRate, "5", "1", rdemoend, rAchievement, "", ""},
    {rn001, "", "", rCup, rn002, "", ""},
    {rn002, "", nullptr, rCup, rn003, "dev_log_2.txt", "anti_n001"},
    {rn003, "", "", rCup, rn004, "dev_log_13.txt", "anti_n002"},
    {rn004, "", "", rCup, rn005, "", ""},
    {rn005, "", "", rCup, rn006, "", ""},
    {rn006, "", "", rCup, rnend, "", ""},
    {rnend, "", "", rCup, rn004, "dev_log_13.txt", "anti_n002"},
    {rt01, "2", "", rCup, kNoRoom, "", ""},
};

kvl::Value Room(int32_t index) {
    if (index == kNoRoom) return kvl::Value();
    RValue ref;
    RValue_InitRef(&ref, REFTYPE_ROOM, index);
    return kvl::Value(ref);
}

kvl::Value Text(const char* text) { return text ? kvl::String(text) : kvl::Value(); }

}  // namespace

// function room_prop_get(room) {
//     if (is_string(room)) room = asset_get_index(room);
//     switch (room) { case rdemoend: return new roomProperties(...); ... }
//     return new roomProperties("", "", undefined, undefined, undefined, undefined);
// }
KVL_SCRIPT(kvl_Script_room_prop_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value room = args[0];
    kvl::Value named = (f.Line(2), f.Call(b_is_string, room));
    if (named) room = f.Call(b_asset_get_index, room);
    for (const Row& row : kTable) {
        kvl::Value candidate = Room(row.room);
        if (f.Line(3), room == candidate) {
            kvl::Value answer = kvl::String(row.answer);
            kvl::Value next = Room(row.next), before = Room(row.before);
            kvl::Value file = Text(row.antiFile), csv = Text(row.antiCsv);
            if (!row.antiAnswer) {
                // Its anti-answer is a method bound to the record.
                return f.Line(4),
                       f.Return(f.Struct(v_answer, answer, v_anti_answer, f.Method(kvl_Script_room_prop_think_way),
                                         v_rnext, next, v_rbefore, before, v_anti_file, file, v_anti_csv, csv));
            }
            kvl::Value anti = kvl::String(row.antiAnswer);
            return f.Line(4), f.Return(f.Struct(v_answer, answer, v_anti_answer, anti, v_rnext, next, v_rbefore, before,
                                                v_anti_file, file, v_anti_csv, csv));
        }
    }
    kvl::Value none;
    return f.Line(5), f.Return(f.Struct(v_answer, ""_k, v_anti_answer, ""_k, v_rnext, none, v_rbefore, none,
                                        v_anti_file, none, v_anti_csv, none));
}

// function(text) {   // rn002's anti-answer
//     var t = string_count("think", text), w = string_count("way", text);
//     return (t == 0 && w == 2) || (t == 2 && w == 0) || (t == 2 && w == 2);
// }
KVL_SCRIPT(kvl_Script_room_prop_think_way) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value t = (f.Line(2), f.Call(b_string_count, "think"_k, args[0]));
    kvl::Value w = f.Call(b_string_count, "way"_k, args[0]);
    const bool yes = (t == 0 && w == 2) || (t == 2 && w == 0) || (t == 2 && w == 2);
    return f.Line(3), f.Return(yes);
}

KVL_SCRIPT(kvl_GlobalScript_scrRoomProperties) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_room_prop_get) = kvl::Method(kvl_Script_room_prop_get, self);
    return f.Return();
}

// function inputResponse(err, clr) constructor {
//     self.err = err;
//     self.clr = clr;
// }
KVL_SCRIPT(kvl_Script_inputResponse) {
    kvl::Constructor<r_inputResponse> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v_err) = args[0];
    f.Line(3), f.Self(v_clr) = args[1];
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_scrStructs) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_inputResponse) = kvl::Method(kvl_Script_inputResponse, self);
    return f.Return();
}
