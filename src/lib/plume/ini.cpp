// PlumeBufferReadINI: `size` bytes of INI text from `offset` into a struct of
// section structs; the buffer's position is left as it was. The reading
// itself is native (ini_reader.h).
#include <cmath>

#include "lib/plume/binder.h"
#include "lib/plume/ini_reader.h"
#include "lib/plume/text_call.h"
#include "lib/plume/text_values.h"

using namespace plume;

// function PlumeBufferReadINI(buffer, offset, size, tryReal = true)
KVL_SCRIPT(kvl_Script_PlumeBufferReadINI) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value buffer = args[0];
    kvl::Value offset = args[1];
    kvl::Value size = args[2];
    kvl::Value tryReal = args[3];
    if (tryReal.IsUndefined()) tryReal = true;
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, buffer));
    f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    const double count = std::trunc(size.AsReal());
    kvl::Value total = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    int64_t bytes = int64_t(total.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    text::Held out;
    if (!PlumeIni_Read(data, bytes, int64_t(start.AsReal()),
                       count > 0 ? int64_t(count) : 0, static_cast<bool>(tryReal), out.get()))
        return f.Return();
    kvl::Value root(*out);
    f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, old);
    return f.Line(6), f.Return(root);
}

PLUME_BINDER(PlumeBufferReadINI)
