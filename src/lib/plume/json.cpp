// PlumeBufferReadJSON: JSON text at the buffer's position (or at `offset`,
// the position then restored) into structs and arrays. The reading itself is
// native (json_reader.h); with no offset the position is left where reading
// stopped.
#include "lib/plume/binder.h"
#include "lib/plume/json_reader.h"
#include "lib/plume/text_call.h"
#include "lib/plume/text_values.h"

using namespace plume;

// function PlumeBufferReadJSON(buffer, offset = undefined)
KVL_SCRIPT(kvl_Script_PlumeBufferReadJSON) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value buffer = args[0];
    kvl::Value offset = args[1];
    const bool restore = !offset.IsUndefined();
    kvl::Value old;
    if (restore) {
        old = (f.Line(2), f.Call(b_buffer_tell, buffer));
        f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    }
    kvl::Value size = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    int64_t bytes = int64_t(size.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    text::Held out;
    int64_t end = 0;
    if (!PlumeJson_Read(data, bytes, int64_t(start.AsReal()), out.get(), &end))
        return f.Return();
    kvl::Value root(*out);
    if (restore) f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, old);
    else f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, end);
    return f.Line(6), f.Return(root);
}

PLUME_BINDER(PlumeBufferReadJSON)
