// Animation curves: a curve maps a position 0..1 to a value per named
// channel. A channel is a list of points with an interpolation type; its
// samples (a polyline) are rebuilt only when a point changed since they were
// made, and evaluating reads the polyline: a binary search and one lerp.
//
// The curve table (`AnimCurveManager`) is the asset table of curves: the ACRV
// chunk fills it by slot, curves made at run time and curves embedded in
// tracks take its free slots. Another subsystem that reads a curve from a
// script argument looks it up here by index and evaluates its channels with
// `CAnimCurveChannel::Evaluate`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runner/sequence/sequence_base.h"

enum : int32_t {
    ANIMCURVE_LINEAR = 0,
    ANIMCURVE_SMOOTH = 1,  // centripetal Catmull-Rom
    ANIMCURVE_BEZIER = 2,  // any other type behaves as linear
};

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0, value = 0;
    // Bezier handles, relative to the point.
    float inHandleX = 0, inHandleY = 0, outHandleX = 0, outHandleY = 0;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;

    // The value at position p (clamped to 0..1), rebuilding stale samples
    // first. A channel without samples answers 0 and one with a single sample
    // that sample's value: nothing is read past the samples.
    float Evaluate(float p);
    // Recomputes the samples from the points.
    void Rebuild();
    // Rebuilds when stale and stamps the channel with the counter: what
    // every user of the samples calls before reading them.
    void EnsureSamples();
    // Raises changeStamp when a point changed since it (and rebuilds).
    void RefreshChangeStamp() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;

    // Appends a point (write barrier); the caller marks what changed.
    void AddPoint(CCurvePoint* point);
    int32_t PointCount() const { return int32_t(points.size()); }

    char* name = nullptr;
    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;  // samples per segment
    std::vector<CCurvePoint*> points;
    // (x, y) pairs, x ascending.
    std::vector<float> samples;
    int32_t SampleCount() const { return int32_t(samples.size() / 2); }

private:
    bool Stale();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    ~CAnimCurve() override;

    // Appends a channel (write barrier).
    void AddChannel(CAnimCurveChannel* channel);
    // The channel of that name (exact), or null.
    CAnimCurveChannel* FindChannel(const char* channelName) const;
    // Appends the channel's samples to `out` as (xScale * x + xOffset,
    // yScale * y) pairs, rebuilding stale samples first.
    void AppendChannelPoints(int32_t channelIndex, float xOffset, float xScale, float yScale,
                             std::vector<float>* out) const;
    // Raises changeStamp to the newest changed channel's.
    void RefreshChangeStamp() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;

    int32_t index = -1;  // slot in the curve table, -1 outside it
    char* name = nullptr;
    std::vector<CAnimCurveChannel*> channels;
    bool fromDataFile = false;
};

// The curve table. Slot i is the curve's asset index.
class AnimCurveManager {
public:
    // An empty curve in the first free slot (the table doubles when full).
    static CAnimCurve* NewCurve();
    // Puts an existing curve into the first free slot.
    static void AddCurve(CAnimCurve* curve);
    static CAnimCurve* GetCurve(int32_t index);
    static bool CurveExists(int32_t index);
    // Whether the curve is one of the table's (a destroyed curve is not,
    // though the collector may not have freed it yet).
    static bool CurveExists(const CAnimCurve* curve);
    static const char* GetCurveName(int32_t index);
    // First curve in slot order with exactly that name (case-sensitive).
    static int32_t FindCurveByName(const char* curveName);
    static void ListCurves(std::vector<int32_t>* out);
    // Clears the curve's slot and lets it go; nothing for a curve outside.
    static void DestroyCurve(CAnimCurve* curve);
    // Drops a curve being freed from its slot.
    static void Forget(CAnimCurve* curve);
    static int32_t Capacity();
    static int32_t Count();
    // The curves the ACRV chunk gave.
    static int32_t DataFileCount();
    // Empties the table (shutdown, a new load) and lets the curves go: the
    // collector frees each once nothing refers to it.
    static void Reset();
};

// A bounded forward reader over a chunk of the data file: every read is
// checked against [begin, end) of the image, every text against the image.
// The first failure sticks and says what was wrong.
struct SequenceReader {
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint64_t begin = 0, end = 0;  // the chunk's bounds, file offsets
    uint64_t pos = 0;
    std::string error;

    bool Failed() const { return !error.empty(); }
    bool Fail(const std::string& why);
    // Moves to a file offset inside the chunk.
    bool Seek(uint64_t fileOffset, const char* what);
    uint32_t U32();
    int32_t I32() { return int32_t(U32()); }
    float F32();
    // A count whose elements take at least `minBytes` each in what is left.
    int32_t Count(uint32_t minBytes, const char* what);
    // A string reference: null for 0, the text when it lies in the image.
    const char* Text(const char* what);
    // Moves to the next multiple of 4 from the start of the file.
    void AlignFromFile();
};

// Reads an embedded curve record at the reader's position (no name word);
// with `enterInTable` it takes a free slot of the table. Null on a failure.
CAnimCurve* AnimCurve_ReadEmbedded(SequenceReader& r, bool enterInTable);
// Reads the ACRV chunk (its payload inside the image) into the table, sized to
// its entry count; entries of offset 0 stay null slots. False, with the table
// left empty and `why` set, when anything lies outside the chunk.
bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                    std::string* why);
