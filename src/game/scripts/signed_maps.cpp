// The signed map files of scrUtils: a ds_map stored as its JSON text in
// Base64 behind an HMAC-SHA1 checksum under the caller's key, the record
// passed through the game's buffer cipher (cipher.cpp) under a key fixed
// here; the load gives the map back only when the checksum holds. Nothing
// of the game calls them (the progress file is save_game's plain JSON):
// they are bound at start-up for a caller. string_build, an asset of its
// own, makes the cipher's key from character codes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/scripts/scripts.h"
#include "game/scripts/signed_maps.h"

using namespace scripts;

namespace {

constexpr double kBufferFixed = 0, kBufferU8 = 1, kBufferString = 11, kBufferText = 13;
constexpr int32_t kBlockBytes = 64, kDigestBytes = 20;

// var hex = "0123456789abcdef";
// (string_pos(string_char_at(digest, i * 2 + 1), hex) - 1) * 16 + string_pos(string_char_at(digest, i * 2 + 2), hex) - 1
kvl::Value HexByte(kvl::Frame& f, const kvl::Value& digest, int32_t i) {
    kvl::Value hi = f.Call(b_string_char_at, digest, i * 2 + 1);
    kvl::Value high = f.Call(b_string_pos, hi, "0123456789abcdef"_k);
    kvl::Value lo = f.Call(b_string_char_at, digest, i * 2 + 2);
    kvl::Value low = f.Call(b_string_pos, lo, "0123456789abcdef"_k);
    return (high - 1) * 16 + low - 1;
}

// Whether two checksums are the same text, in a time that does not tell how
// many of their leading characters agree.
bool SameChecksum(const kvl::Value& a, const kvl::Value& b) {
    const char* x = a.Text();
    const char* y = b.Text();
    if (!x || !y) return false;
    const size_t n = std::strlen(x);
    if (n != std::strlen(y)) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

// A buffer_load that read nothing leaves no buffer.
bool IsBuffer(kvl::Frame& f, const kvl::Value& v) {
    return v.Kind() == KIND_REF && f.Call(b_buffer_exists, v).AsBool();
}

}  // namespace

// string_build(68, 114, 102, 116, 35, 113, 55, 88): the cipher's key, the same
// eight codes for the save and the load.
kvl::Value SignedMap_CipherKey(kvl::Frame& f) {
    return f.Call(kvl_Script_string_build, 68, 114, 102, 116, 35, 113, 55, 88);
}

// function hmac_sha1(key, message) {
//     var block = buffer_create(64, buffer_fixed, 1);
//     buffer_fill(block, 0, buffer_u8, 0, 64);
//     if (string_byte_length(key) > 64) {
//         var digest = sha1_string_utf8(key);
//         for (var i = 0; i < 20; i++) buffer_write(block, buffer_u8, hex_byte(digest, i));
//     } else buffer_write(block, buffer_text, key);
//     var inner = buffer_create(64 + string_byte_length(message), buffer_fixed, 1);
//     var outer = buffer_create(64 + 20, buffer_fixed, 1);
//     for (var i = 0; i < 64; i++) {
//         var b = buffer_peek(block, i, buffer_u8);
//         buffer_write(inner, buffer_u8, b ^ $36);
//         buffer_write(outer, buffer_u8, b ^ $5C);
//     }
//     buffer_write(inner, buffer_text, message);
//     var inner_digest = buffer_sha1(inner, 0, buffer_tell(inner));
//     for (var i = 0; i < 20; i++) buffer_write(outer, buffer_u8, hex_byte(inner_digest, i));
//     var result = buffer_sha1(outer, 0, 84);
//     buffer_delete(block);
//     buffer_delete(inner);
//     buffer_delete(outer);
//     return result;
// }
KVL_SCRIPT(kvl_Script_hmac_sha1) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value block = (f.Line(2), f.Call(b_buffer_create, kBlockBytes, kBufferFixed, 1));
    f.Line(3), f.Call(b_buffer_fill, block, 0, kBufferU8, 0, kBlockBytes);
    kvl::Value keyBytes = (f.Line(4), f.Call(b_string_byte_length, args[0]));
    if (keyBytes > kBlockBytes) {
        kvl::Value digest = (f.Line(5), f.Call(b_sha1_string_utf8, args[0]));
        for (int32_t i = 0; f.Line(6), i < kDigestBytes; ++i) {
            kvl::Value byte = HexByte(f, digest, i);
            f.Call(b_buffer_write, block, kBufferU8, byte);
        }
    } else {
        f.Line(7), f.Call(b_buffer_write, block, kBufferText, args[0]);
    }
    kvl::Value messageBytes = (f.Line(8), f.Call(b_string_byte_length, args[1]));
    kvl::Value inner = f.Call(b_buffer_create, messageBytes + kBlockBytes, kBufferFixed, 1);
    kvl::Value outer = (f.Line(9), f.Call(b_buffer_create, kBlockBytes + kDigestBytes, kBufferFixed, 1));
    for (int32_t i = 0; f.Line(10), i < kBlockBytes; ++i) {
        kvl::Value b = (f.Line(11), f.Call(b_buffer_peek, block, i, kBufferU8));
        f.Line(12), f.Call(b_buffer_write, inner, kBufferU8, b.AsInt() ^ 0x36);
        f.Line(13), f.Call(b_buffer_write, outer, kBufferU8, b.AsInt() ^ 0x5C);
    }
    f.Line(15), f.Call(b_buffer_write, inner, kBufferText, args[1]);
    kvl::Value written = (f.Line(16), f.Call(b_buffer_tell, inner));
    kvl::Value innerDigest = f.Call(b_buffer_sha1, inner, 0, written);
    for (int32_t i = 0; f.Line(17), i < kDigestBytes; ++i) {
        kvl::Value byte = HexByte(f, innerDigest, i);
        f.Call(b_buffer_write, outer, kBufferU8, byte);
    }
    kvl::Value digest = (f.Line(18), f.Call(b_buffer_sha1, outer, 0, kBlockBytes + kDigestBytes));
    f.Line(19), f.Call(b_buffer_delete, block);
    f.Line(20), f.Call(b_buffer_delete, inner);
    f.Line(21), f.Call(b_buffer_delete, outer);
    return f.Line(22), f.Return(digest);
}

// function ds_map_hmac_sha1_save(map, file, key) {
//     var payload = base64_encode(json_encode(map));
//     var checksum = hmac_sha1(key, payload);
//     var buffer = buffer_create(string_byte_length(checksum) + 1 + string_byte_length(payload) + 1, buffer_fixed, 1);
//     buffer_write(buffer, buffer_string, checksum);
//     buffer_write(buffer, buffer_string, payload);
//     buffer = file_fast_crypt_ultra_zlib_buffer(buffer, true, string_build(68, 114, 102, 116, 35, 113, 55, 88));
//     buffer_save(buffer, file);
//     buffer_delete(buffer);
//     return true;
// }
KVL_SCRIPT(kvl_Script_ds_map_hmac_sha1_save) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value json = (f.Line(2), f.Call(b_json_encode, args[0]));
    kvl::Value payload = f.Call(b_base64_encode, json);
    kvl::Value checksum = (f.Line(3), f.Call(kvl_Script_hmac_sha1, args[2], payload));
    kvl::Value checksumBytes = (f.Line(4), f.Call(b_string_byte_length, checksum));
    kvl::Value payloadBytes = f.Call(b_string_byte_length, payload);
    kvl::Value buffer = f.Call(b_buffer_create, checksumBytes + 1 + payloadBytes + 1, kBufferFixed, 1);
    f.Line(5), f.Call(b_buffer_write, buffer, kBufferString, checksum);
    f.Line(6), f.Call(b_buffer_write, buffer, kBufferString, payload);
    kvl::Value key = (f.Line(7), SignedMap_CipherKey(f));
    buffer = f.Call(kvl_Script_file_fast_crypt_ultra_zlib_buffer, buffer, true, key);
    f.Line(8), f.Call(b_buffer_save, buffer, args[1]);
    f.Line(9), f.Call(b_buffer_delete, buffer);
    return f.Line(10), f.Return(true);
}

// function ds_map_hmac_sha1_load(file, key) {
//     if (!file_exists(file)) {
//         show_debug_message("ds_map_hmac_sha1_load: Error! File not found");
//         return undefined;
//     }
//     var buffer = file_fast_crypt_ultra_zlib_buffer(buffer_load(file), false, string_build(68, 114, 102, 116, 35, 113, 55, 88));
//     if (buffer == undefined) {
//         show_debug_message("ds_map_hmac_sha1_load: decryption failed");
//         return undefined;
//     }
//     if (buffer_get_size(buffer) == 0) {
//         buffer_delete(buffer);
//         return undefined;
//     }
//     var expected = buffer_read(buffer, buffer_string);
//     if (buffer_tell(buffer) == buffer_get_size(buffer)) {
//         show_debug_message("ds_map_hmac_sha1_load: Error! Only one string found (this is usually when someone has editted the file in Notepad)");
//         buffer_delete(buffer);
//         return undefined;
//     }
//     var payload = buffer_read(buffer, buffer_string);
//     buffer_delete(buffer);
//     if (hmac_sha1(key, payload) != expected) {
//         show_debug_message("ds_map_hmac_sha1_load: Error! Checksum does not match expected checksum");
//         return undefined;
//     }
//     return json_decode(base64_decode(payload));
// }
// A file there that buffer_load cannot read (a folder of that name) fails as
// the cipher's failure does; a record without a zero, whose first string
// counts a terminator past the end, has only one string too (the second read
// would raise); and the checksums are compared in constant time.
KVL_SCRIPT(kvl_Script_ds_map_hmac_sha1_load) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    if (f.Line(2), !f.Call(b_file_exists, args[0])) {
        f.Line(3), f.Call(b_show_debug_message, "ds_map_hmac_sha1_load: Error! File not found"_k);
        return f.Line(4), f.Return();
    }
    kvl::Value key = (f.Line(6), SignedMap_CipherKey(f));
    kvl::Value loaded = f.Call(b_buffer_load, args[0]);
    kvl::Value buffer;
    if (IsBuffer(f, loaded)) buffer = f.Call(kvl_Script_file_fast_crypt_ultra_zlib_buffer, loaded, false, key);
    if (f.Line(7), buffer.IsUndefined()) {
        f.Line(8), f.Call(b_show_debug_message, "ds_map_hmac_sha1_load: decryption failed"_k);
        return f.Line(9), f.Return();
    }
    kvl::Value size = (f.Line(11), f.Call(b_buffer_get_size, buffer));
    if (size == 0) {
        f.Line(12), f.Call(b_buffer_delete, buffer);
        return f.Line(13), f.Return();
    }
    kvl::Value expected = (f.Line(15), f.Call(b_buffer_read, buffer, kBufferString));
    kvl::Value at = (f.Line(16), f.Call(b_buffer_tell, buffer));
    kvl::Value end = f.Call(b_buffer_get_size, buffer);
    if (at >= end) {
        f.Line(17), f.Call(b_show_debug_message,
                           "ds_map_hmac_sha1_load: Error! Only one string found (this is usually when someone has "
                           "editted the file in Notepad)"_k);
        f.Line(18), f.Call(b_buffer_delete, buffer);
        return f.Line(19), f.Return();
    }
    kvl::Value payload = (f.Line(21), f.Call(b_buffer_read, buffer, kBufferString));
    f.Line(22), f.Call(b_buffer_delete, buffer);
    kvl::Value checksum = (f.Line(23), f.Call(kvl_Script_hmac_sha1, args[1], payload));
    if (!SameChecksum(checksum, expected)) {
        f.Line(24), f.Call(b_show_debug_message,
                           "ds_map_hmac_sha1_load: Error! Checksum does not match expected checksum"_k);
        return f.Line(25), f.Return();
    }
    kvl::Value json = (f.Line(27), f.Call(b_base64_decode, payload));
    return f.Return(f.Call(b_json_decode, json));
}

// function string_build() {
//     var s = "";
//     for (var i = 0; i < argument_count; i++) {
//         var a = argument[i];
//         if (is_array(a)) {
//             for (var j = 0; j < array_length(a); j++) s += piece(a[j]);
//         } else s += piece(a);
//     }
//     return s;
// }
// where piece(v) is chr(v) for a number, v for a string, "" for anything
// else. A number is a code of any of the number kinds (bytecode hands a
// literal 97 over as a 32-bit integer), but not a bool.
namespace {

void AddPiece(kvl::Frame& f, kvl::Value& s, const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
        kvl::Value c = f.Call(b_chr, v);
        s += c;
    } else if (f.Call(b_is_string, v)) {
        s += v;
    }
}

}  // namespace

KVL_SCRIPT(kvl_Script_string_build) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    kvl::Value s = (f.Line(2), ""_k);
    for (int32_t i = 0; f.Line(3), i < args.count(); ++i) {
        kvl::Value a = (f.Line(4), args[i]);
        if (f.Line(5), f.Call(b_is_array, a)) {
            kvl::Value n = f.Call(b_array_length, a);
            for (int32_t j = 0; f.Line(6), j < n; ++j) {
                kvl::Value element = kvl::At(a, j);
                AddPiece(f, s, element);
            }
        } else {
            f.Line(7), AddPiece(f, s, a);
        }
    }
    return f.Line(9), f.Return(s);
}

KVL_SCRIPT(kvl_GlobalScript_string_build) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, string_build);
    return f.Return();
}
