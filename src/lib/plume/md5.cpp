// PlumeMD5: a value tree's content digest, the MD5 of its binary form with
// every struct's members in name order, so that the order members were
// added in does not count.
#include "lib/plume/binder.h"

using namespace plume;

// function PlumeMD5(value) {
//     var buffer = buffer_create(1024, buffer_grow, 1);
//     try { PlumeBufferWriteBinary(buffer, value, true); }
//     catch (error) { buffer_delete(buffer); throw error; }
//     var digest = buffer_md5(buffer, 0, buffer_tell(buffer));
//     buffer_delete(buffer);
//     return digest;
// }
// The temporary buffer goes when the writer raises, too.
KVL_SCRIPT(kvl_Script_PlumeMD5) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    constexpr int kGrow = 1;
    kvl::Value buffer = (f.Line(2), f.Call(b_buffer_create, 1024, kGrow, 1));
    try {
        kvl::TryBlock block;
        f.Line(3), f.Call(kvl_Script_PlumeBufferWriteBinary, buffer, args[0], true);
    } catch (const kvl::Exception& e) {
        kvl::Value error = e.value;
        f.Line(4), f.Call(b_buffer_delete, buffer);
        kvl::Throw(error);
    }
    kvl::Value used = (f.Line(5), f.Call(b_buffer_tell, buffer));
    kvl::Value digest = f.Call(b_buffer_md5, buffer, 0, used);
    f.Line(6), f.Call(b_buffer_delete, buffer);
    return f.Line(7), f.Return(digest);
}

PLUME_BINDER(PlumeMD5)
