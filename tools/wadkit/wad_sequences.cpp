// ACRV and SEQN chunks: animation curves and sequences with their tracks,
// tags, embedded curves and keyframes.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

void Channels(CWadWriter& w, CWadPayload& p, const WadCurve& c) {
    p.Count(static_cast<uint32_t>(c.channels.size()));
    for (const WadCurveChannel& ch : c.channels) {
        p.String(ch.name ? w.Str(*ch.name) : WadString{});
        p.I32(ch.type);
        p.I32(ch.iterations);
        p.Count(static_cast<uint32_t>(ch.points.size()));
        for (const WadCurvePoint& pt : ch.points)
            for (float v : {pt.posx, pt.value, pt.inX, pt.inY, pt.outX, pt.outY}) p.F32(v);
    }
}

void EmbeddedCurve(CWadWriter& w, CWadPayload& p, const WadCurve& c) {
    p.U32(0);  // not read
    Channels(w, p, c);
}

void EventKeyframes(CWadWriter& w, CWadPayload& p, const std::vector<WadSeqEventKeyframe>& list, bool moments) {
    p.Count(static_cast<uint32_t>(list.size()));
    for (const WadSeqEventKeyframe& k : list) {
        p.F32(k.frame);
        p.F32(k.length);
        p.I32(k.stretch);
        p.I32(k.disabled);
        p.Count(static_cast<uint32_t>(k.channels.size()));
        for (const WadSeqEventChannel& c : k.channels) {
            p.I32(c.channel);
            p.Count(static_cast<uint32_t>(c.texts.size()));
            for (const auto& t : c.texts) p.String(t ? w.Str(*t) : WadString{});
            (void)moments;
        }
    }
}

void Track(CWadWriter& w, CWadPayload& p, const WadSeqTrack& t) {
    p.String(w.Str(t.prefix + t.model));
    p.String(t.name ? w.Str(*t.name) : WadString{});
    p.I32(t.subType);
    p.I32(t.traits);
    p.I32(t.applyOnce);
    p.Count(static_cast<uint32_t>(t.tags.size()));
    p.Count(static_cast<uint32_t>(t.resources.size()));
    p.Count(static_cast<uint32_t>(t.children.size()));
    for (const WadSeqTag& g : t.tags) {
        p.I32(g.kind);
        if (g.kind == 0) p.I32(g.target);
    }
    for (const WadSeqResource& r : t.resources) {
        p.String(r.type ? w.Str(*r.type) : WadString{});
        if (r.type && *r.type == "KVAnimCurve") EmbeddedCurve(w, p, r.curve);
    }
    for (const WadSeqTrack& c : t.children) Track(w, p, c);
    if (!WadSeq_ModelHasKeys(t.model)) {
        if (!t.keyframes.empty()) Fail("a " + t.model + " has no keyframes");
        return;
    }
    p.Align(4);
    if (WadSeq_ModelHasInterpolation(t.model)) p.I32(t.interpolation);
    p.Count(static_cast<uint32_t>(t.keyframes.size()));
    const bool curveKeys = WadSeq_ModelHasCurveKeys(t.model);
    for (const WadSeqKeyframe& k : t.keyframes) {
        p.F32(k.frame);
        p.F32(k.length);
        p.I32(k.stretch);
        p.I32(k.disabled);
        p.Count(static_cast<uint32_t>(k.channels.size()));
        for (const WadSeqChannel& c : k.channels) {
            p.I32(c.channel);
            for (const WadSeqWord& word : c.words) {
                if (word.isText) p.String(word.text ? w.Str(*word.text) : WadString{});
                else p.U32(word.bits);
            }
            if (curveKeys && c.words.size() >= 2 && c.words[1].bits != 0) {
                if (!c.curve) Fail("a key with an embedded curve needs the curve");
                EmbeddedCurve(w, p, *c.curve);
            }
        }
    }
}

}  // namespace

bool WadSeq_ModelHasKeys(const std::string& m) {
    return m != "ClipMaskTrack" && m != "ClipMask_Mask" && m != "ClipMask_Subject" && m != "GroupTrack";
}
bool WadSeq_ModelHasInterpolation(const std::string& m) { return WadSeq_ModelHasCurveKeys(m); }
bool WadSeq_ModelHasCurveKeys(const std::string& m) {
    return m == "RealTrack" || m == "ColourTrack" || m == "AudioEffectTrack";
}

void CWadWriter::WriteSequence(CWadPayload& p, const WadSequence& s) {
    p.String(s.name ? Str(*s.name) : WadString{});
    p.I32(s.loopMode);
    p.F32(s.speed);
    p.I32(s.speedType);
    p.F32(s.length);
    p.I32(s.xorigin);
    p.I32(s.yorigin);
    p.F32(s.volume);
    p.U32(s.reserved[0]);
    p.U32(s.reserved[1]);
    EventKeyframes(*this, p, s.messages, false);
    p.Count(static_cast<uint32_t>(s.tracks.size()));
    for (const WadSeqTrack& t : s.tracks) Track(*this, p, t);
    p.Count(static_cast<uint32_t>(s.events.size()));
    for (const WadSeqEventFunction& e : s.events) {
        p.I32(e.index);
        p.String(e.name ? Str(*e.name) : WadString{});
    }
    EventKeyframes(*this, p, s.moments, true);
}

uint32_t CWadWriter::AddCurves(const std::vector<WadCurve>& curves) {
    CWadPayload p;
    p.U32(0);
    const uint32_t n = static_cast<uint32_t>(curves.size());
    p.Count(n);
    const uint32_t table = p.Size();
    p.Zeros(4 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        const WadCurve& c = curves[i];
        if (c.empty) continue;
        const uint32_t at = p.Size();
        p.PutU32(table + 4 * i, 0);
        p.fixups.push_back({table + 4 * i, EWadField::Offset, true, WadTarget::Self(at), 0});
        p.String(c.name ? Str(*c.name) : WadString{});
        p.U32(0);  // not read
        Channels(*this, p, c);
    }
    return AddChunk("ACRV", std::move(p));
}

uint32_t CWadWriter::AddSequences(const std::vector<WadSequence>& sequences) {
    CWadPayload p;
    p.U32(0);
    const uint32_t n = static_cast<uint32_t>(sequences.size());
    p.Count(n);
    const uint32_t table = p.Size();
    p.Zeros(4 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        if (sequences[i].empty) continue;
        p.fixups.push_back({table + 4 * i, EWadField::Offset, true, WadTarget::Self(p.Size()), 0});
        WriteSequence(p, sequences[i]);
        p.Align(4);
    }
    return AddChunk("SEQN", std::move(p));
}
