// objGameManager (persistent, placed in the start-up room): at every room's
// start the room's speed, the counts of the room left, the level's title on
// a card and in the window's caption, the autosave, the level's tutorial and
// the punishment tutorial, and the room's music. docs/floors/game.md ("The
// answer box and the game manager") says why each choice is made.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

struct RoomText {
    int32_t room;
    const char* text;
};

// The levels' titles by room; a room not named has none.
constexpr RoomText kTitles[] = {
    {rCup, "Driftglass"},
    {rt01, "Tutorial I"},
    {rHangman, "A lifeline"},
    {rPlatformer, "A Platformer"},
    {rListen, "Musics"},
    {rWorld, "A World"},
    {rBomb, "An Emergency"},
    {rMouse, "A Maze"},
    {rTree, "A Tree"},
    {rAchievement, "Achievements"},
    {rRate, "A Dream"},
    {r000, "temp_room<abandoned on 15.6.6>"},
    {rn001, "Rule 1: Learn to Look"},
    {rn002, "Rule 2: Learn to Think"},
    {rn003, "Rule 3: Learn to Give Up"},
    {rn004, "<abandoned in 15.6.10>"},
    {rn005, "Day Walk <abandoned in 15.5.7>"},
    {rn006, "The Part Where You End Game <abandoned in 14.12.20>"},
    {rnend, "Last Question"},
    {rEnd, "End."},
};

struct RoomSound {
    int32_t room;
    int32_t sound;
};

// The rooms' music by sound index; the others play their own or nothing.
constexpr RoomSound kMusic[] = {
    {rTutorialFirst, 0}, {rCup, 0},   {rt01, 0},  {r000, 0},  {rPlatformer, 1}, {rWorld, 1}, {rAchievement, 1},
    {rHangman, 1},       {rRate, 1},  {rTree, 1}, {rTest, 1}, {rGal, 2},        {rn001, 4},  {rn002, 4},
    {rn003, 4},          {rn004, 4},  {rn005, 4}, {rn006, 4}, {rnend, 4},       {rEnd, 6},
};

// The levels' own tutorials: key and start delay in seconds.
struct RoomTutorial {
    int32_t room;
    const char* key;
    double delay;
};
constexpr RoomTutorial kTutorials[] = {{rCup, "I", 5}, {rPlatformer, "II", 3}, {rListen, "III", 3}};

constexpr double kTitleSeconds = 3;  // the card fades during its last second
constexpr int32_t kCardColour = 0x303030;
constexpr double kWindowWidth = 800;

int32_t RoomIndex(const kvl::Value& room) { return room.AsInt(); }

const char* Title(int32_t room) {
    for (const RoomText& t : kTitles)
        if (t.room == room) return t.text;
    return "";
}

}  // namespace

// punished = false; prev_room = -1; left_room = -1; title = ""; title_time = 0;
KVL_EVENT(kvl_Object_objGameManager_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_punished) = false;
    f.Line(2), f.Self(v_prev_room) = -1;
    f.Line(3), f.Self(v_left_room) = -1;
    f.Line(4), f.Self(v_title) = ""_k;
    f.Line(5), f.Self(v_title_time) = 0;
}

// room_speed = room == rMouse ? 120 : 60;
// if (left_room != -1 && room != left_room) {   // neither the first room nor a restart
//     if (left_room != rdemoend) {
//         var count = room_count_get(left_room);
//         if (count >= 0) room_count_set(left_room, count + 1);
//     }
//     prev_room = left_room;
// }
// title = (the room's title); title_time = 0;
// window_set_bcaption(title);
// (the room's tutorial: "I" in rCup, "II" in rPlatformer, "III" in rListen)
// if (punished) {
//     if (room == r000) tutorial_add_count("P");
//     if (room != rWorld && room != rBomb) tutorial_run("P", 3);
// }
// if (room != rInit && room != rNull) save_game();   // after the counts the tutorials raised
// (the room's music) soft_music_change(music, true);
KVL_EVENT(kvl_Object_objGameManager_Other_4) {
    kvl::Frame f(self, other);
    kvl::Value here = (f.Line(1), f.Self(v_room));
    const int32_t n = RoomIndex(here);
    f.Self(v_room_speed) = n == rMouse ? 120 : 60;
    kvl::Value left = (f.Line(2), f.Self(v_left_room));
    if (left != -1 && here != left) {
        if (f.Line(3), left != RoomRef(rdemoend)) {
            kvl::Value count = (f.Line(4), f.Call(kvl_Script_room_count_get, left));
            if (f.Line(5), count >= 0) f.Call(kvl_Script_room_count_set, left, count + 1);
        }
        f.Line(7), f.Self(v_prev_room) = left;
    }
    f.Line(9), f.Self(v_title) = kvl::String(Title(n));
    f.Self(v_title_time) = 0;
    f.Line(10), f.Call(kvl_Script_window_set_bcaption, f.Self(v_title));
    for (const RoomTutorial& t : kTutorials)
        if (t.room == n) f.Line(11), f.Call(kvl_Script_tutorial_run, kvl::String(t.key), t.delay);
    if (f.Line(12), f.Self(v_punished)) {
        if (f.Line(13), n == r000) f.Call(kvl_Script_tutorial_add_count, "P"_k);
        if (f.Line(14), n != rWorld && n != rBomb) f.Call(kvl_Script_tutorial_run, "P"_k, 3);
    }
    if (f.Line(16), n != rInit && n != rNull) f.Call(kvl_Script_save_game);
    for (const RoomSound& m : kMusic)
        if (m.room == n) f.Line(17), f.Call(kvl_Script_soft_music_change, AssetRef(REFTYPE_SOUND, m.sound), true);
}

// Room End: the room left, which the next room's start counts (or, entered
// again, takes as a restart).
// left_room = room;
KVL_EVENT(kvl_Object_objGameManager_Other_5) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_left_room) = f.Self(v_room);
}

// title_time += 1;
KVL_EVENT(kvl_Object_objGameManager_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_title_time) += 1;
}

// The title card at the top left for three seconds, fading in the last, not
// over the shown console. The title is drawn twice its size, or smaller when
// that would run past the window (room 18's long title): the card keeps 16
// pixels clear of the window's right edge.
// var s = min(2, (800 - 64) / string_width(title));
// draw_rectangle(16, 16, 48 + w * s, 36 + h * s); draw_text_transformed(32, 26, title, s, s, 0);
KVL_EVENT(kvl_Object_objGameManager_Draw_64) {
    kvl::Frame f(self, other);
    kvl::Value title = (f.Line(1), f.Self(v_title));
    kvl::Value speed = f.Self(v_room_speed);
    kvl::Value left = speed * kTitleSeconds - f.Self(v_title_time);
    if (title == ""_k || left <= 0) return;
    kvl::Value console = (f.Line(2), f.Call(b_instance_exists, objConsole));
    if (console && f.Of(objConsole, v_visible)) return;
    kvl::Value alpha = (f.Line(3), f.Call(b_clamp, left / speed, 0, 1));
    f.Call(b_draw_set_font, -1);
    kvl::Value w = (f.Line(4), f.Call(b_string_width, title));
    kvl::Value h = f.Call(b_string_height, title);
    kvl::Value scale = f.Call(b_min, 2, (kWindowWidth - 64) / w);
    f.Line(5), f.Call(b_draw_set_alpha, alpha * 0.85);
    f.Call(b_draw_set_colour, kCardColour);
    f.Call(b_draw_rectangle, 16, 16, 48 + w * scale, 36 + h * scale, false);
    f.Line(6), f.Call(b_draw_set_alpha, alpha);
    f.Call(b_draw_set_colour, kWhite);
    f.Call(b_draw_text_transformed, 32, 26, title, scale, scale, 0);
    f.Line(7), f.Call(b_draw_set_alpha, 1);
}

// function prev_room_get() {
//     if (!instance_exists(objGameManager)) return rCup;
//     var before = objGameManager.left_room == room ? objGameManager.prev_room : objGameManager.left_room;
//     if (before == -1 || before == rInit) return rCup;   // a game resumed here
//     return before;
// }
// The room before this one, restarts not counted, from any event of the room
// (before the manager's Room Start too, as room creation code runs). A game
// resumed from its save in this room came from the start-up room, which
// would start the game again, back into this room: the way back leads to
// room 4 instead.
KVL_SCRIPT(kvl_Script_prev_room_get) {
    kvl::Frame f(self, other, result);
    if (f.Line(1), !f.Call(b_instance_exists, objGameManager)) return f.Return(RoomRef(rCup));
    kvl::Value before = (f.Line(2), f.Of(objGameManager, v_left_room));
    kvl::Value here = f.Self(v_room);
    if (before == here) before = f.Of(objGameManager, v_prev_room);
    if (f.Line(3), before == -1 || before == RoomRef(rInit)) return f.Return(RoomRef(rCup));
    return f.Line(4), f.Return(before);
}
