// Fuzz target for the sequence, animation-curve and tag readers (see
// sequence_fuzz.h). Built as a libFuzzer program where the compiler has
// libFuzzer; sequence_fuzz_driver_test.cpp feeds it mutated chunks everywhere.
#include "fuzz/sequence_fuzz.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/base/asset_tags.h"
#include "runner/core/gc.h"
#include "runner/data/wad.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_properties.h"

namespace {

void UseTrack(CSequenceBaseTrack* t, float length, int32_t depth, SequenceFuzz_Counts* counts) {
    if (!t || depth > 100) return;
    if (counts) ++counts->tracks;
    t->IsVisible(), t->IsEnabled();
    if (IKeyframeStore* s = t->GetKeyframeStore()) {
        for (float head : {-1.0f, 0.0f, length * 0.5f, length, length + 3}) {
            s->KeyframeIndexAt(head, length);
            int32_t first[2], last[2];
            for (int32_t mode = 0; mode < 3; ++mode)
                s->GetKeyframesBetween(mode, 1, length, head, head + 1.5f, 1, first, last, true, mode == 1);
        }
        s->IsChangedSince(0);
        if (t->type == SEQ_TRACK_SPRITE_FRAMES) t->FrameAtPosition(length * 0.5f);
    }
    for (CAnimCurve* c : t->ownedCurves)
        for (CAnimCurveChannel* ch : c->channels) ch->Evaluate(0.5f);
    for (CSequenceBaseTrack* child = t->firstChild; child; child = child->next) UseTrack(child, length, depth + 1, counts);
}

}  // namespace

void SequenceFuzz_OneInput(const uint8_t* data, size_t size, SequenceFuzz_Counts* counts) {
    if (size < 9) return;
    const uint8_t which = data[0] % 3;
    const uint8_t* image = data + 1;
    const uint32_t imageSize = uint32_t(size - 1);
    std::vector<WadChunkPos> chunks;
    std::string why;
    if (!Wad_CheckContainer(image, imageSize, &chunks, &why)) return;
    const uint32_t tag = which == 0 ? Wad_MakeTag("ACRV") : which == 1 ? Wad_MakeTag("SEQN") : Wad_MakeTag("TAGS");
    const WadChunkPos* chunk = nullptr;
    for (const WadChunkPos& c : chunks)
        if (c.tag == tag) {
            chunk = &c;
            break;
        }
    if (!chunk) return;
    const uint8_t* payload = image + chunk->payload;
    const uint32_t length = chunk->length;
    bool ok = false;
    if (which == 0) {
        ok = AnimCurve_Load(payload, length, image, imageSize, &why);
        for (int32_t i = 0; ok && i < AnimCurveManager::Capacity(); ++i)
            if (CAnimCurve* c = AnimCurveManager::GetCurve(i))
                for (CAnimCurveChannel* ch : c->channels)
                    for (float p : {-1.0f, 0.0f, 0.3f, 1.0f}) ch->Evaluate(p);
    } else if (which == 1) {
        ok = Sequence_Load(payload, length, image, imageSize, &why);
        for (int32_t i = 0; ok && i < SequenceManager::Count(); ++i) {
            CSequence* s = SequenceManager::GetSequence(i);
            if (!s) continue;
            for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next) UseTrack(t, s->length, 0, counts);
            int32_t first[2], last[2];
            s->messageEventKeyframes->GetKeyframesBetween(s->loopmode, 1, s->length, 0, s->length, 1, first, last,
                                                          true, false);
            float head = s->length * 2.5f, direction = 1;
            bool finished, wrapped = false;
            s->WrapHeadPosition(&head, &direction, &finished, &wrapped);
        }
        if (ok) Sequences_Prepare();
    } else {
        ok = Tags_Load(payload, length, image, imageSize);
        const char* tags[] = {"a", "red", ""};
        std::vector<TaggedAsset> found;
        TagManager::GetAssets(tags, 3, -1, &found);
        for (const TaggedAsset& a : found) TagManager::HasTag(a.index, a.kind, tags, 3, true);
        TagManager::Clear();
    }
    if (ok && counts) ++counts->loaded;
    SequenceManager::Reset();
    AnimCurveManager::Reset();
    // Sequences, their tracks, keys and curves are the collector's: what the
    // tables let go (and what a refused chunk had made) is freed by a collection.
    // The classes' shared prototypes are kept only by a game's object container,
    // which there is none of here: the next input makes them anew.
    SequenceClass_ForgetPrototypes();
    GC_CollectFull();
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (FuzzEntry_Start(), true);
    (void)started;
    SequenceFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
