// PlumeBufferReadBOM: steps over a UTF-8 byte-order mark at the buffer's
// position. Peeks past the end give undefined, so a mark cut by the end (or
// by a small buffer) is no mark; a wrapping buffer's peeks wrap as its reads do.
// PlumeBufferWriteBOM writes one there.
#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

using namespace plume;

// function PlumeBufferReadBOM(buffer) {
//     var position = buffer_tell(buffer);
//     if (buffer_get_size(buffer) < 3) return false;
//     if (buffer_peek(buffer, position, buffer_u8) != 0xEF) return false;
//     if (buffer_peek(buffer, position + 1, buffer_u8) != 0xBB) return false;
//     if (buffer_peek(buffer, position + 2, buffer_u8) != 0xBF) return false;
//     buffer_seek(buffer, buffer_seek_relative, 3);
//     return true;
// }
KVL_SCRIPT(kvl_Script_PlumeBufferReadBOM) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    constexpr int kU8 = 1, kSeekRelative = 1;
    kvl::Value position = (f.Line(2), f.Call(b_buffer_tell, args[0]));
    kvl::Value size = (f.Line(3), f.Call(b_buffer_get_size, args[0]));
    if (size < 3) return f.Return(false);
    kvl::Value b0 = (f.Line(4), f.Call(b_buffer_peek, args[0], position, kU8));
    if (b0 != 0xEF) return f.Return(false);
    kvl::Value b1 = (f.Line(5), f.Call(b_buffer_peek, args[0], position + 1, kU8));
    if (b1 != 0xBB) return f.Return(false);
    kvl::Value b2 = (f.Line(6), f.Call(b_buffer_peek, args[0], position + 2, kU8));
    if (b2 != 0xBF) return f.Return(false);
    f.Line(7), f.Call(b_buffer_seek, args[0], kSeekRelative, 3);
    return f.Line(8), f.Return(true);
}

PLUME_BINDER(PlumeBufferReadBOM)

// function PlumeBufferWriteBOM(buffer) {
//     buffer_write(buffer, buffer_u8, 0xEF);
//     buffer_write(buffer, buffer_u8, 0xBB);
//     buffer_write(buffer, buffer_u8, 0xBF);
// }
KVL_SCRIPT(kvl_Script_PlumeBufferWriteBOM) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value buffer = args[0];
    Guarded(f, [&] {
        const ScriptOut out(f, buffer);
        f.Line(2), out.U8(0xEF);
        f.Line(3), out.U8(0xBB);
        f.Line(4), out.U8(0xBF);
        return kvl::Value();
    });
    return f.Return();
}

PLUME_BINDER(PlumeBufferWriteBOM)
