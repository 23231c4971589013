// PlumeBufferReadXML: `size` bytes of XML-like text from `offset` into
// element structs under a root struct; the buffer's position is left as it
// was. The scanning itself is native (xml_reader.h).
#include <cmath>

#include "lib/plume/binder.h"
#include "lib/plume/text_call.h"
#include "lib/plume/text_values.h"
#include "lib/plume/xml_reader.h"

using namespace plume;

// function PlumeBufferReadXML(buffer, offset, size)
KVL_SCRIPT(kvl_Script_PlumeBufferReadXML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value buffer = args[0];
    kvl::Value offset = args[1];
    kvl::Value size = args[2];
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, buffer));
    f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    const double count = std::trunc(size.AsReal());
    kvl::Value total = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    int64_t bytes = int64_t(total.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    text::Held out;
    if (!PlumeXml_Read(data, bytes, int64_t(start.AsReal()),
                       count > 0 ? int64_t(count) : 0, out.get()))
        return f.Return();
    kvl::Value root(*out);
    f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, old);
    return f.Line(6), f.Return(root);
}

PLUME_BINDER(PlumeBufferReadXML)
