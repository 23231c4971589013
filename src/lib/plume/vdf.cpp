// PlumeBufferReadVDF: VDF text at the buffer's position (or at `offset`, the
// position then restored), `size` bytes or to the buffer's end, into a tree
// of structs. The reading itself is native (vdf_reader.h); with no offset the
// position is left where reading stopped.
#include <cmath>

#include "lib/plume/binder.h"
#include "lib/plume/text_call.h"
#include "lib/plume/text_values.h"
#include "lib/plume/vdf_reader.h"

using namespace plume;

// function PlumeBufferReadVDF(buffer, offset = undefined, size = undefined)
KVL_SCRIPT(kvl_Script_PlumeBufferReadVDF) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value buffer = args[0];
    kvl::Value offset = args[1];
    kvl::Value size = args[2];
    const bool restore = !offset.IsUndefined();
    kvl::Value old;
    if (restore) {
        old = (f.Line(2), f.Call(b_buffer_tell, buffer));
        f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    }
    kvl::Value total = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    const double from = start.AsReal();
    // No size (undefined or a pointer) reads to the end.
    const double range = size.IsUndefined() || size.Kind() == KIND_PTR ? total.AsReal() - from : size.AsReal();
    int64_t bytes = int64_t(total.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    text::Held out;
    int64_t end = 0;
    if (!PlumeVdf_Read(data, bytes, int64_t(from), int64_t(std::ceil(from + range)),
                       out.get(), &end))
        return f.Return();
    kvl::Value root(*out);
    if (restore) f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, old);
    else f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, end);
    return f.Line(6), f.Return(root);
}

PLUME_BINDER(PlumeBufferReadVDF)
