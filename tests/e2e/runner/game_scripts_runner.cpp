// The runner's own entry linked with the game's compiled code and a test
// program after it, for the game's script layer (the level table, the reply
// record, the CSV tables, instance_create and object_get_depth, the signed
// map files and the buffer cipher): the tester
// calls each script through the global method its binder made, as the game's
// objects do, and prints what it gets ("> " lines, compared with
// data/game_scripts.expected). Its CSV cases are files it writes beside the
// data file, where csv_to_grid reads them back.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "game/scripts/signed_maps.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "runner/core/reftype.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_ds_grid_width = {"ds_grid_width", 0};
CodeLinkBuiltinRef tb_ds_grid_height = {"ds_grid_height", 0};
CodeLinkBuiltinRef tb_ds_grid_get = {"ds_grid_get", 0};
CodeLinkBuiltinRef tb_ds_map_find_first = {"ds_map_find_first", 0};
CodeLinkBuiltinRef tb_ds_map_find_next = {"ds_map_find_next", 0};
CodeLinkBuiltinRef tb_variable_struct_set = {"variable_struct_set", 0};
CodeLinkBuiltinRef tb_variable_struct_get = {"variable_struct_get", 0};
CodeLinkBuiltinRef tb_struct_exists = {"struct_exists", 0};
CodeLinkBuiltinRef tb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkBuiltinRef tb_instance_number = {"instance_number", 0};
CodeLinkBuiltinRef tb_method_get_self = {"method_get_self", 0};
CodeLinkBuiltinRef tb_ds_map_add_list = {"ds_map_add_list", 0};
CodeLinkBuiltinRef tb_buffer_poke = {"buffer_poke", 0};
CodeLinkVarRef tv_made_in_create = {"made_in_create", -1};

// Object indexes of the test's description (data/game_scripts.wadkit).
constexpr int32_t kMade = 1, kObjectCount = 6;

// ---- the level table

// A record as JSON with its members in the record's order (the engine's
// writer orders them by the program's variable table, which any new name
// moves), its anti-answer shown by kind when it is a method (no JSON).
std::string Record(const kvl::Frame& f, const kvl::Value& record) {
    std::string out = "{";
    for (const char* name : {"answer", "anti_answer", "rnext", "rbefore", "anti_file", "anti_csv"}) {
        kvl::Value member = f.Call(tb_variable_struct_get, record, kvl::String(name));
        if (member.Kind() != KIND_STRING && std::string(name) == "anti_answer") member = f.Call(tb_typeof, member);
        if (out.size() > 1) out += ',';
        out.append(1, '"').append(name).append("\":").append(Json(f, member));
    }
    return out + "}";
}

void LevelTable(const kvl::Frame& f) {
    // Every room slot: by reference and by name the same record; the rows'
    // records printed (rooms without a row give the default).
    const char* names[30] = {"r000",    "rAchievement", "rBomb",    "rWarning",    "rCup",    "rEnd",
                             "rWorld",  "rNull",        "rHangman", nullptr,       "rListen", "rGal",
                             "rMouse",  "rn001",        "rn002",    "rn003",       "rn004",   "rn005",
                             "rn006",   "rnend",        "rdemoend", "rPlatformer", "rRate",   nullptr,
                             "rSecret", "rt01",         nullptr,    "rTest",       "rTree",   "rTutorialFirst"};
    for (int32_t room = 0; room < 30; ++room) {
        kvl::Value ref = RoomRef(room);
        kvl::Value byRoom = Lib(f, v_room_prop_get, ref);
        std::string line = "room " + std::to_string(room) + ": " + Record(f, byRoom);
        if (names[room]) {
            kvl::Value byName = Lib(f, v_room_prop_get, kvl::String(names[room]));
            if (Record(f, byName) != Record(f, byRoom)) line += " BUT BY NAME " + Record(f, byName);
        }
        Print(f, line);
    }
    kvl::Value unknown = Lib(f, v_room_prop_get, "no_such_room"_k);
    Print(f, "a name that is no asset: " + Record(f, unknown));
    kvl::Value none = Lib(f, v_room_prop_get);
    Print(f, "no argument: " + Record(f, none));

    // Two lookups, two records: a change to one reaches neither the other
    // nor a later lookup.
    kvl::Value a = Lib(f, v_room_prop_get, RoomRef(rCup));
    kvl::Value b = Lib(f, v_room_prop_get, RoomRef(rCup));
    f.Call(tb_variable_struct_set, a, "answer"_k, "changed"_k);
    kvl::Value c = Lib(f, v_room_prop_get, RoomRef(rCup));
    kvl::Value bAnswer = f.Call(tb_variable_struct_get, b, "answer"_k);
    kvl::Value cAnswer = f.Call(tb_variable_struct_get, c, "answer"_k);
    Print(f,
          "after changing one record's answer: the other " + Show(f, bAnswer) + ", a later lookup " + Show(f, cAnswer));

    // rn002's anti-answer: a method bound to its own record.
    kvl::Value first = Lib(f, v_room_prop_get, RoomRef(rn002));
    kvl::Value second = Lib(f, v_room_prop_get, RoomRef(rn002));
    kvl::Value m1 = f.Call(tb_variable_struct_get, first, "anti_answer"_k);
    kvl::Value m2 = f.Call(tb_variable_struct_get, second, "anti_answer"_k);
    kvl::Value self1 = f.Call(tb_method_get_self, m1);
    kvl::Value self2 = f.Call(tb_method_get_self, m2);
    Print(f, std::string("rn002's methods bound to their records: ") + (self1 == first ? "yes" : "no") + " " +
                 (self2 == second ? "yes" : "no"));
    for (const char* text : {"think think", "way way", "think way think way", "think", "think Think", "way",
                             "think think think way way", ""}) {
        kvl::Value yes = f.CallMethod(m1, kvl::String(text));
        Print(f, "rn002 anti-answer \"" + std::string(text) + "\": " + Str(f, yes));
    }
}

// ---- the reply record

void Replies(const kvl::Frame& f) {
    kvl::Value constructor = kvl::Global(v_inputResponse);
    kvl::Value both = f.New(constructor, true, false);
    kvl::Value one = f.New(constructor, true);
    kvl::Value hasClr = f.Call(tb_struct_exists, one, "clr"_k);
    kvl::Value clr = f.Call(tb_variable_struct_get, one, "clr"_k);
    kvl::Value bothErr = f.Call(tb_variable_struct_get, both, "err"_k);
    kvl::Value bothClr = f.Call(tb_variable_struct_get, both, "clr"_k);
    Print(f, "inputResponse(true, false): err " + Str(f, bothErr) + ", clr " + Str(f, bothClr) +
                 "; inputResponse(true): clr " + Show(f, clr) + (hasClr ? " (a member)" : " (no member)"));
}

// ---- the CSV tables

// A grid row by row: "2x1 "a",1 | ..."
std::string GridText(const kvl::Frame& f, const kvl::Value& grid) {
    if (grid.Kind() == KIND_UNDEFINED) return "undefined";
    kvl::Value w = f.Call(tb_ds_grid_width, grid);
    kvl::Value h = f.Call(tb_ds_grid_height, grid);
    std::string out = Str(f, w) + "x" + Str(f, h);
    for (int32_t y = 0; y < h.AsInt(); ++y) {
        out += y ? " | " : " ";
        for (int32_t x = 0; x < w.AsInt(); ++x) {
            kvl::Value cell = f.Call(tb_ds_grid_get, grid, x, y);
            out += (x ? "," : "") + Show(f, cell);
        }
    }
    return out;
}

// The case's bytes as a file beside the data file, where the game's own
// files are read from (the test names the folder in GAME_SCRIPTS_DIR).
void WriteFile(const std::string& name, const std::string& bytes) {
    const char* dir = std::getenv("GAME_SCRIPTS_DIR");
    std::ofstream(std::string(dir ? dir : ".") + "/" + name, std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

struct CsvCase {
    const char* what;
    std::string bytes;
    std::vector<int32_t> options;  // text only, then the line-feed option (-1: left out)
};

void CsvTables(const kvl::Frame& f) {
    const std::string bom = "\xEF\xBB\xBF";
    const CsvCase cases[] = {
        {"empty file", "", {1}},
        {"only the byte order mark", bom, {1}},
        {"no byte order mark", "a,b\r\n", {1}},
        {"CR LF rows, the final line end adds no row", bom + "a,b\r\nc\r\n", {1}},
        {"no final line end", bom + "a,b", {1}},
        {"bare LF without the option: one row", bom + "a,b\nc\n", {1}},
        {"bare LF with the option: two rows", bom + "a,b\nc\n", {1, 1}},
        {"CR LF with the line-feed option", bom + "a,b\r\nc\r\n", {1, 1}},
        {"a wider row fills the earlier rows with empty strings", bom + "a\r\nb,c,d\r\ne\r\n", {1}},
        {"a short last row keeps 0 in its missing cells", bom + "a,b,c\r\nd", {1}},
        {"an empty line, text only", bom + "a,b\r\n\r\nc,d\r\n", {1}},
        {"an empty line, with numbers", bom + "1,2\r\n\r\n3,4\r\n", {0}},
        {"numbers: digits, -1.5, \"12 \", quoted digits, an empty cell", bom + "12,-1.5,12 ,\"12\",,7\r\n", {0}},
        {"number conversion off", bom + "12,-1.5\r\n", {1}},
        {"a text that is no number raises", bom + "1-2\r\n", {0}},
        {"a quoted comma", bom + "\"a,b\",c\r\n", {1}},
        {"doubled quotes", bom + "\"say \"\"hi\"\"\",x\r\n", {1}},
        {"an empty quoted part is an empty string", bom + "\"\",x\r\n", {1}},
        {"a quoted part ending in a doubled quote", bom + "\"a\"\"\",x\r\n", {1}},
        {"a quoted part anywhere in the cell", bom + "ab\"c,d\"e,f\r\n", {1}},
        {"a quoted CR LF is one line feed, a lone CR or LF stays", bom + "\"a\r\nb\rc\nd\",e\r\n", {1}},
        {"\\n escapes; another backslash stays", bom + "a\\nb,c\\d\r\n", {1}},
        {"three-byte Chinese characters", bom + "\xE4\xBD\xA0\xE5\xA5\xBD,\xE4\xB8\x96\r\n", {1}},
        {"a lead byte cut by the end of the file", bom + "ab,c\xE4\xBD", {1}},
        {"a trailing cell delimiter", bom + "a,b,\r\n", {1}},
    };
    int32_t n = 0;
    const kvl::Value none;  // an argument left at its default
    for (const CsvCase& c : cases) {
        const std::string name = "case" + std::to_string(n++) + ".csv";
        WriteFile(name, c.bytes);
        auto show = [&](const kvl::Value& g) { return GridText(f, g); };
        std::string got;
        kvl::Value file = kvl::String(name.c_str());
        if (c.options.size() == 1) got = Attempt(f, show, v_csv_to_grid, file, c.options[0] != 0);
        else got = Attempt(f, show, v_csv_to_grid, file, c.options[0] != 0, none, none, c.options[1] != 0);
        Print(f, std::string("csv ") + c.what + ": " + got);
    }
    // Defaults: with the file alone, numbers are converted.
    WriteFile("defaults.csv", bom + "1,x\r\n");
    auto show = [&](const kvl::Value& g) { return GridText(f, g); };
    Print(f, "csv the file alone: " + Attempt(f, show, v_csv_to_grid, "defaults.csv"_k));
    // Other delimiters: one character each, a multi-byte one too.
    WriteFile("semicolons.csv", bom +
                                    "'a;b';c\xEF\xBC\x9B"
                                    "d\r\n");
    Print(f, "csv ';' and ''': " + Attempt(f, show, v_csv_to_grid, "semicolons.csv"_k, true, ";"_k, "'"_k));
    Print(f,
          "csv a full-width semicolon: " + Attempt(f, show, v_csv_to_grid, "semicolons.csv"_k, true, "\xEF\xBC\x9B"_k));
    // The argument errors.
    Print(f, "csv no argument: " + Attempt(f, show, v_csv_to_grid));
    Print(f, "csv six arguments: " + Attempt(f, show, v_csv_to_grid, "defaults.csv"_k, 1, 2, 3, 4, 5));
    Print(f, "csv a two-character delimiter: " + Attempt(f, show, v_csv_to_grid, "defaults.csv"_k, true, ";;"_k));
    Print(f, "csv an empty string delimiter: " + Attempt(f, show, v_csv_to_grid, "defaults.csv"_k, true, ","_k, ""_k));

    // The folder of tables beside the data file, as start-up loads it.
    kvl::Value map = Lib(f, v_load_all_csv);
    kvl::Global(v_map_csv) = map;
    std::vector<std::string> keys;
    for (kvl::Value key = f.Call(tb_ds_map_find_first, map); key.Kind() == KIND_STRING;
         key = f.Call(tb_ds_map_find_next, map, key))
        keys.push_back(key.Text());
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        kvl::Value grid = f.Call(b_ds_map_find_value, map, kvl::String(key.c_str()));
        Print(f, "load_all_csv: " + key + " " + GridText(f, grid));
    }
    const std::string stem = keys.empty() ? "" : keys[0].substr(0, keys[0].size() - 4);
    kvl::Value fetched = Lib(f, v_get_csv_grid, kvl::String(stem.c_str()));
    kvl::Value stored = f.Call(b_ds_map_find_value, map, kvl::String(keys.empty() ? "" : keys[0].c_str()));
    Print(f, "get_csv_grid(\"" + stem + "\") is the map's grid: " + (fetched == stored ? "yes" : "no"));
}

// ---- instance_create and object_get_depth

void Depths(const kvl::Frame& f) {
    const kvl::Value none;
    std::string depths;
    for (int32_t i = 0; i < kObjectCount; ++i) depths += (i ? "," : "") + Str(f, Lib(f, v_object_get_depth, i));
    Print(f, "object_get_depth of every object: " + depths);
    kvl::Value table = kvl::Global(v___objectID2Depth);
    const int32_t length = kvl::Length(table).AsInt();
    Print(f, "the depth table's length: " + std::to_string(length) + " (oBJORTFX is object 5)");
    Print(f, "object_get_depth(-1), past the table, undefined, a text: " + Str(f, Lib(f, v_object_get_depth, -1)) +
                 "," + Str(f, Lib(f, v_object_get_depth, length)) + "," + Str(f, Lib(f, v_object_get_depth, none)) +
                 "," + Str(f, Lib(f, v_object_get_depth, "x"_k)));

    kvl::Value made = Lib(f, v_instance_create, 40, 50, kMade);
    kvl::Value depth = f.Call(tb_variable_instance_get, made, "depth"_k);
    kvl::Value seen = f.Call(tb_variable_instance_get, made, "made_in_create"_k);
    kvl::Value x = f.Call(tb_variable_instance_get, made, "x"_k);
    kvl::Value count = f.Call(tb_instance_number, kMade);
    Print(f, "instance_create(40, 50, obj_made): depth " + Str(f, depth) + ", x " + Str(f, x) +
                 ", its Create ran before the return: " + Str(f, seen) + ", instances " + Str(f, count));
    auto show = [&](const kvl::Value& v) { return Show(f, v); };
    Print(f, "instance_create of no object: " + Attempt(f, show, v_instance_create, 0, 0, 99));
}

// ---- the signed map files and the buffer cipher

constexpr double kFixed = 0, kU8 = 1, kString = 11, kText = 13;

// Buffers alive: every failure path of the load must leave as many as it
// found.
int32_t LiveBuffers(const kvl::Frame& f) {
    int32_t n = 0;
    for (int32_t id = 0; id < 256; ++id) n += f.Call(b_buffer_exists, id).AsBool() ? 1 : 0;
    return n;
}

// A map as "key=value" pairs in the order of their keys, a list as [a,b].
std::string MapText(const kvl::Frame& f, const kvl::Value& map) {
    if (map.IsUndefined()) return "undefined";
    std::vector<std::string> keys;
    for (kvl::Value key = f.Call(tb_ds_map_find_first, map); key.Kind() == KIND_STRING;
         key = f.Call(tb_ds_map_find_next, map, key))
        keys.push_back(key.Text());
    std::sort(keys.begin(), keys.end());
    std::string out = "{";
    for (const std::string& key : keys) {
        kvl::Value value = f.Call(b_ds_map_find_value, map, kvl::String(key.c_str()));
        std::string shown = Show(f, value);
        if (key == "list") {
            shown = "[";
            kvl::Value n = f.Call(b_ds_list_size, value);
            for (int32_t i = 0; i < n.AsInt(); ++i)
                shown += (i ? "," : "") + Show(f, f.Call(b_ds_list_find_value, value, i));
            shown += "]";
        }
        out += (out.size() > 1 ? " " : "") + key + "=" + shown;
    }
    return out + "}";
}

// The load's result with the buffers it left behind.
std::string Load(const kvl::Frame& f, const char* file, const char* key) {
    const int32_t before = LiveBuffers(f);
    kvl::Value map = Lib(f, v_ds_map_hmac_sha1_load, kvl::String(file), kvl::String(key));
    const int32_t left = LiveBuffers(f) - before;
    std::string out = MapText(f, map) + ", buffers left " + std::to_string(left);
    if (!map.IsUndefined()) f.Call(b_ds_map_destroy, map);
    return out;
}

// The plain record of a signed file (the cipher's decoding, as the load runs
// it), then a changed copy of it enciphered again under the same key.
kvl::Value PlainRecord(kvl::Frame& f, const char* file) {
    kvl::Value loaded = f.Call(b_buffer_load, kvl::String(file));
    kvl::Value key = SignedMap_CipherKey(f);
    return f.Call(kvl_Script_file_fast_crypt_ultra_zlib_buffer, loaded, false, key);
}
void SaveEnciphered(kvl::Frame& f, const kvl::Value& plain, const char* file) {
    kvl::Value key = SignedMap_CipherKey(f);
    kvl::Value record = f.Call(kvl_Script_file_fast_crypt_ultra_zlib_buffer, plain, true, key);
    f.Call(b_buffer_save, record, kvl::String(file));
    f.Call(b_buffer_delete, record);
}

void SignedMaps(kvl::Frame& f) {
    // hmac_sha1: RFC 2202's cases of ASCII keys and data (1, 2 and 5), keys
    // at and past the block (a longer key is its digest's bytes: Python's
    // hmac gives the expected digests), a key past the block by its UTF-8
    // bytes alone (33 two-byte characters), and empty strings.
    struct Mac {
        const char* what;
        std::string key, data;
    };
    std::string e33;
    for (int i = 0; i < 33; ++i) e33 += "\xC3\xA9";
    const Mac macs[] = {
        {"RFC 2202 case 1", std::string(20, '\x0b'), "Hi There"},
        {"RFC 2202 case 2", "Jefe", "what do ya want for nothing?"},
        {"RFC 2202 case 5", std::string(20, '\x0c'), "Test With Truncation"},
        {"a key of 64 characters", std::string(64, 'k'), "message"},
        {"a key of 65 characters", std::string(65, 'k'), "message"},
        {"33 two-byte characters", e33, "message"},
        {"empty key and message", "", ""},
    };
    for (const Mac& m : macs) {
        const int32_t before = LiveBuffers(f);
        kvl::Value mac = Lib(f, v_hmac_sha1, kvl::String(m.key.c_str()), kvl::String(m.data.c_str()));
        Print(f, std::string("hmac_sha1 ") + m.what + ": " + Show(f, mac) + ", buffers left " +
                     std::to_string(LiveBuffers(f) - before));
    }

    // string_build: codes, arrays of them, strings, and what adds nothing.
    const kvl::Value none;
    Print(f, "string_build(97, 98, 99): " + Show(f, Lib(f, v_string_build, 97, 98, 99)));
    Print(f, "string_build([97, 98, 99], \"x\"): " + Show(f, Lib(f, v_string_build, f.Array(97, 98, 99), "x"_k)));
    Print(f, "string_build(): " + Show(f, Lib(f, v_string_build)));
    kvl::Value inner = f.Array(97);
    kvl::Value nested = f.Array(inner);
    Print(f, "string_build(undefined, true, int64 97, [[97]], 98): " +
                 Show(f, Lib(f, v_string_build, none, true, kvl::Int64(97), nested, 98)));

    // The round trip of a map of numbers, strings and a list.
    kvl::Value map = f.Call(b_ds_map_create);
    f.Call(b_ds_map_add, map, "n"_k, 12.5);
    f.Call(b_ds_map_add, map, "neg"_k, -3);
    f.Call(b_ds_map_add, map, "s"_k, "glass, \"drift\""_k);
    kvl::Value list = f.Call(b_ds_list_create);
    f.Call(b_ds_list_add, list, 1);
    f.Call(b_ds_list_add, list, "two"_k);
    f.Call(tb_ds_map_add_list, map, "list"_k, list);
    int32_t before = LiveBuffers(f);
    kvl::Value saved = Lib(f, v_ds_map_hmac_sha1_save, map, "signed.dat"_k, "the key"_k);
    Print(f, "save: " + Show(f, saved) + " (" + f.Call(tb_typeof, saved).Text() + "), buffers left " +
                 std::to_string(LiveBuffers(f) - before));
    f.Call(b_ds_map_destroy, map);
    Print(f, "load under the key: " + Load(f, "signed.dat", "the key"));
    Print(f, "load under another key: " + Load(f, "signed.dat", "the kez"));
    kvl::Value empty = f.Call(b_ds_map_create);
    Lib(f, v_ds_map_hmac_sha1_save, empty, "empty.dat"_k, "the key"_k);
    f.Call(b_ds_map_destroy, empty);
    Print(f, "an empty map: " + Load(f, "empty.dat", "the key"));

    // The record, deciphered: the checksum, a zero, the payload, a zero.
    kvl::Value plain = PlainRecord(f, "signed.dat");
    kvl::Value size = f.Call(b_buffer_get_size, plain);
    kvl::Value stored = f.Call(b_buffer_read, plain, kString);
    kvl::Value payload = f.Call(b_buffer_read, plain, kString);
    kvl::Value remac = Lib(f, v_hmac_sha1, "the key"_k, payload);
    kvl::Value json = f.Call(b_base64_decode, payload);
    const std::string digits = Str(f, stored);
    const bool hex = digits.size() == 40 && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
    Print(f, "the record: " + Str(f, size) + " bytes, a checksum of 40 lower-case hexadecimal digits " + Yes(hex) +
                 ", the payload's hmac_sha1 " + Yes(digits == Str(f, remac)) + ", the payload Base64 of " +
                 Show(f, json));
    // One payload character changed (its first: "e" of "eyJ..." made "f").
    const int32_t at = int32_t(std::string(stored.Text()).size()) + 1;
    kvl::Value c = f.Call(b_buffer_peek, plain, at, kU8);
    f.Call(tb_buffer_poke, plain, at, kU8, c.AsInt() + 1);
    SaveEnciphered(f, plain, "changed.dat");
    Print(f, "one payload character changed: " + Load(f, "changed.dat", "the key"));
    // Cut after the first zero.
    kvl::Value cut = f.Call(b_buffer_create, at, kFixed, 1);
    f.Call(b_buffer_write, cut, kString, stored);
    SaveEnciphered(f, cut, "cut.dat");
    Print(f, "cut after the first zero: " + Load(f, "cut.dat", "the key"));
    // No zero at all: the first string runs to the end.
    kvl::Value whole = f.Call(b_buffer_create, 5, kFixed, 1);
    f.Call(b_buffer_write, whole, kText, "abcde"_k);
    SaveEnciphered(f, whole, "nozero.dat");
    Print(f, "a record without a zero: " + Load(f, "nozero.dat", "the key"));
    f.Call(b_buffer_delete, plain);
    // Files that are not the cipher's output: plain JSON, an empty file;
    // and no file.
    Lib(f, v_fast_file_save, "plain.json"_k, "{\"n\":1}"_k);
    Print(f, "plain JSON: " + Load(f, "plain.json", "the key"));
    Lib(f, v_fast_file_save, "nothing.dat"_k, ""_k);
    Print(f, "an empty file: " + Load(f, "nothing.dat", "the key"));
    Print(f, "no file: " + Load(f, "absent.dat", "the key"));

    // The cipher alone: a round trip, an empty buffer, the wrong key, and
    // records a decoding refuses (the claimed length is the first four
    // bytes after unscrambling: a changed first byte claims another length).
    auto cipher = [&](const kvl::Value& buffer, bool encode, const kvl::Value& key) {
        return f.Call(kvl_Script_file_fast_crypt_ultra_zlib_buffer, buffer, encode, key);
    };
    auto bytes = [&](const kvl::Value& buffer) {
        if (buffer.IsUndefined()) return std::string("undefined");
        std::string out;
        kvl::Value n = f.Call(b_buffer_get_size, buffer);
        for (int32_t i = 0; i < n.AsInt(); ++i) out += char(f.Call(b_buffer_peek, buffer, i, kU8).AsInt());
        return "\"" + out + "\"";
    };
    auto text = [&](const char* t) {
        kvl::Value b = f.Call(b_buffer_create, int32_t(std::strlen(t)), kFixed, 1);
        f.Call(b_buffer_write, b, kText, kvl::String(t));
        return b;
    };
    before = LiveBuffers(f);
    kvl::Value sealed = cipher(text("drift drift drift drift glass"), true, "k1"_k);
    kvl::Value sealedSize = f.Call(b_buffer_get_size, sealed);
    kvl::Value opened = cipher(sealed, false, "k1"_k);
    const std::string got = bytes(opened);
    f.Call(b_buffer_delete, opened);
    Print(f, "cipher round trip: " + got + " from " + Str(f, sealedSize) + " bytes, buffers left " +
                 std::to_string(LiveBuffers(f) - before));
    kvl::Value nothing = f.Call(b_buffer_create, 0, kFixed, 1);
    kvl::Value none0 = cipher(nothing, true, "k1"_k);
    Print(f, "cipher of an empty buffer: " + Show(f, none0) + ", the buffer kept " + Yes(f.Call(b_buffer_exists, nothing).AsBool()));
    f.Call(b_buffer_delete, nothing);
    before = LiveBuffers(f);
    Print(f, "deciphered under another key: " + bytes(cipher(cipher(text("abc"), true, "k1"_k), false, "k2"_k)) +
                 ", buffers left " + std::to_string(LiveBuffers(f) - before));
    // (Scrambling is an XOR, so a bit flipped in the record flips the same
    // bit of the claimed length: 9 becomes 8, 11, 9 + 2^30 or 9 + 2^31.)
    struct Claim {
        int32_t index, flip;
        const char* what;
    };
    const Claim claims[] = {{0, 1, "one byte less"},
                            {0, 2, "two bytes more"},
                            {3, 0x40, "a gigabyte more than its stream can hold"},
                            {3, 0x80, "more than the largest buffer"}};
    for (const Claim& claim : claims) {
        before = LiveBuffers(f);
        kvl::Value record = cipher(text("abcabcabc"), true, "k1"_k);
        kvl::Value b = f.Call(b_buffer_peek, record, claim.index, kU8);
        f.Call(tb_buffer_poke, record, claim.index, kU8, b.AsInt() ^ claim.flip);
        kvl::Value out = cipher(record, false, "k1"_k);
        Print(f, std::string("a record claiming ") + claim.what + ": " + bytes(out) + ", buffers left " +
                     std::to_string(LiveBuffers(f) - before));
    }
}

}  // namespace

KVL_EVENT(kvl_Object_obj_made_Create_0) {
    kvl::Frame f(self, other);
    f.Self(tv_made_in_create) = true;
}

// The test's Create: each script through its global method, as tables; last,
// a table that is not there raises the error that ends the game.
KVL_EVENT(kvl_Object_obj_tester_Create_0) {
    kvl::Frame f(self, other);
    LevelTable(f);
    Replies(f);
    CsvTables(f);
    Depths(f);
    SignedMaps(f);
    Print(f, "get_csv_grid(\"missing\") follows");
    Lib(f, v_get_csv_grid, "missing"_k);
    Print(f, "not reached");
}

namespace {

CLinkTableBuilder g_builder;

// The program's links first, in game/lists.def's order, then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    AddGameRunnerLinks(b);
    b.Variable(&tv_made_in_create);
    for (CodeLinkBuiltinRef* r :
         {&tb_ds_grid_width, &tb_ds_grid_height, &tb_ds_grid_get, &tb_ds_map_find_first, &tb_ds_map_find_next,
          &tb_variable_struct_set, &tb_variable_struct_get, &tb_struct_exists, &tb_variable_instance_get,
          &tb_instance_number, &tb_method_get_self, &tb_ds_map_add_list, &tb_buffer_poke})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Object_obj_tester_Create_0", kvl_Object_obj_tester_Create_0);
    b.Code("kvl_Object_obj_made_Create_0", kvl_Object_obj_made_Create_0);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
