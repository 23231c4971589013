// PlumeStringToFile and PlumeStringFromFile: a string as a whole text file,
// through the file builtins (so the file rules and the save area apply),
// with or without a UTF-8 byte-order mark. Each makes a buffer of its own
// and deletes it before returning, also when a builtin raises.
#include "lib/plume/binder.h"

using namespace plume;

namespace {

constexpr int32_t kU8 = 1, kU32 = 5, kText = 13, kFixed = 0, kSeekStart = 0;

// Deletes `buffer` and raises the caught error again.
[[noreturn]] void DeleteAndThrow(const kvl::Frame& f, const kvl::Value& buffer, const kvl::Exception& e) {
    kvl::Value error = e.value;
    f.Call(b_buffer_delete, buffer);
    kvl::Throw(error);
}

}  // namespace

// function PlumeStringToFile(string, filename, addBOM = false) {
//     if (addBOM == undefined) addBOM = false;
//     var buffer = buffer_create(string_byte_length(string) + (addBOM ? 3 : 0), buffer_fixed, 1);
//     if (addBOM) { buffer_write(buffer, buffer_u8, 0xEF); ... 0xBB ... 0xBF }
//     buffer_write(buffer, buffer_text, string);
//     var result = buffer_save(buffer, filename);
//     buffer_delete(buffer);
//     return result;
// }
KVL_SCRIPT(kvl_Script_PlumeStringToFile) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value text = args[0], filename = args[1], addBom = args[2];
    if (f.Line(2), addBom.IsUndefined()) addBom = false;
    kvl::Value size = (f.Line(3), f.Call(b_string_byte_length, text));
    if (addBom) size += 3;
    kvl::Value buffer = f.Call(b_buffer_create, size, kFixed, 1);
    kvl::Value saved;
    try {
        kvl::TryBlock block;
        if (f.Line(4), addBom) {
            f.Call(b_buffer_write, buffer, kU8, 0xEF);
            f.Call(b_buffer_write, buffer, kU8, 0xBB);
            f.Call(b_buffer_write, buffer, kU8, 0xBF);
        }
        f.Line(5), f.Call(b_buffer_write, buffer, kText, text);
        saved = (f.Line(6), f.Call(b_buffer_save, buffer, filename));
    } catch (const kvl::Exception& e) {
        DeleteAndThrow(f, buffer, e);
    }
    f.Line(7), f.Call(b_buffer_delete, buffer);
    return f.Line(8), f.Return(saved);
}

// function PlumeStringFromFile(filename, removeBOM = true) {
//     if (removeBOM == undefined) removeBOM = true;
//     var buffer = buffer_load(filename);
//     if (removeBOM && buffer_get_size(buffer) >= 4
//         && (buffer_peek(buffer, 0, buffer_u32) & 0xFFFFFF) == 0xBFBBEF) buffer_seek(buffer, buffer_seek_start, 3);
//     var string = buffer_read(buffer, buffer_text);
//     buffer_delete(buffer);
//     return string;
// }
// An empty file is the empty string (buffer_read would raise at its end).
KVL_SCRIPT(kvl_Script_PlumeStringFromFile) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value filename = args[0], removeBom = args[1];
    if (f.Line(2), removeBom.IsUndefined()) removeBom = true;
    kvl::Value buffer = (f.Line(3), f.Call(b_buffer_load, filename));
    // A file that cannot be read left -1 in place of a buffer: this raises.
    kvl::Value size = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value text;
    try {
        kvl::TryBlock block;
        if (removeBom && size >= 4) {
            kvl::Value head = f.Call(b_buffer_peek, buffer, 0, kU32);
            if ((head.AsInt64() & 0xFFFFFF) == 0xBFBBEF) f.Call(b_buffer_seek, buffer, kSeekStart, 3);
        }
        if (f.Line(5), size > 0) text = f.Call(b_buffer_read, buffer, kText);
        else text = ""_k;
    } catch (const kvl::Exception& e) {
        DeleteAndThrow(f, buffer, e);
    }
    f.Line(6), f.Call(b_buffer_delete, buffer);
    return f.Line(7), f.Return(text);
}

PLUME_BINDER(PlumeStringToFile)
PLUME_BINDER(PlumeStringFromFile)
