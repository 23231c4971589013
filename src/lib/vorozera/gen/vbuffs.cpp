// Layout stage 9, the page writer. Until it writes vertex buffers it only
// finalises the pages as the writer does at its end (with the element's
// freeze setting) and records what it saw, so that tests can tell the stages
// ran in their order.
#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace vorozera {
namespace {
PageWriterRecord g_record;
}  // namespace
const PageWriterRecord& PageWriterRecordForTests() { return g_record; }
void ClearPageWriterRecordForTests() { g_record = PageWriterRecord{}; }
}  // namespace vorozera

// function __vorozera_gen_9_write_vbuffs(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_9_write_vbuffs) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_9_write_vbuffs>(f));
    kvl::Value element = f.Of(gen, v___element);
    ++g_record.calls;
    g_record.pages = kvl::Value(f.Self(v___pages)).AsInt64();
    g_record.glyphs = kvl::Value(f.Of(gen, v___glyph_count)).AsInt64();
    g_record.width = kvl::Value(f.Self(v___width)).AsReal();
    g_record.padRight = kvl::Value(f.Self(v___pad_bbox_r)).AsBool();
    kvl::Value freeze = (f.Line(6), f.Of(element, v___freeze));
    g_record.freeze = freeze.AsBool();
    kvl::Value model = f.SelfValue();
    f.Line(7), f.CallMember(model, v___finalize_vertex_buffers, freeze);
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_9_write_vbuffs)
