// Paths: named routes of control points (position and a speed percentage),
// straight or smoothed, open or closed. Each path keeps a computed polyline
// with cumulative lengths so that a fraction of its length maps to a position
// and a speed. The path table holds them by index; indices are never reused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class AssetNameIndex;

struct PathPoint {
    float x, y;
    float speed;  // percent of the follower's own path speed
};

struct PathComputedPoint {
    float x, y;
    float speed;
    float length;  // distance along the polyline from its first point
};

// Smoothing deeper than this adds nothing visible and grows the polyline by
// 2^depth per segment, so it is the ceiling for every path.
constexpr uint32_t kPathMaxPrecision = 8;

class CPath {
public:
    enum : uint32_t { KIND_STRAIGHT = 0, KIND_SMOOTH = 1 };

    CPath() = default;
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Copies kind, closed, precision and the control points of other.
    void Assign(const CPath& other);
    // Appends other's control points after this path's (nothing for null).
    void Append(const CPath* other);
    // Replaces the control points.
    void SetPoints(const PathPoint* points, int32_t count);
    // Everything a data file entry gives: the kind as it is (only 1 smooths)
    // and the precision held to kPathMaxPrecision.
    void LoadRecord(uint32_t kind, bool closed, uint32_t precision, const PathPoint* points, int32_t count);

    int32_t AddPoint(float x, float y, float speed);
    // 0 <= i <= count; other indices change nothing.
    void InsertPoint(int32_t i, float x, float y, float speed);
    void ChangePoint(int32_t i, float x, float y, float speed);
    void DeletePoint(int32_t i);
    // Drops every point; kind, closed and precision stay.
    void Clear();

    void Shift(float dx, float dy);
    void Flip();    // about the centre, vertically
    void Mirror();  // about the centre, horizontally
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void Reverse();

    // Anything but smooth is straight.
    void SetKind(uint32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..kPathMaxPrecision.
    void SetPrecision(int32_t precision);

    int32_t GetNumber() const { return int32_t(points_.size()); }
    uint32_t GetKind() const { return kind_; }
    bool IsClosed() const { return closed_; }
    uint32_t GetPrecision() const { return precision_; }
    float GetLength() const { return length_; }
    // Control point i, zeros when out of range.
    PathPoint GetPoint(int32_t i) const;

    // Position and speed at a fraction (clamped to 0..1) of the length; an
    // empty path gives (0, 0) at speed 100.
    void GetPosition(float fraction, float* x, float* y, float* speed) const;
    // The points draw_path joins with a line strip, as (x, y) pairs appended
    // to out: a quarter of the length rounded to the nearest whole number
    // (ties to even) of them, one more when closed, none when that is 0; at
    // fractions 0, 1/n, 2/n... summed in f32, so the last is (n - 1)/n. An
    // absolute path keeps its own coordinates offset by (x, y); a relative
    // one is moved so that it starts at (x, y).
    void GetDrawPoints(float x, float y, bool absolute, std::vector<float>* out) const;
    float XPosition(float fraction) const;
    float YPosition(float fraction) const;
    float SpeedPosition(float fraction) const;

    const std::vector<PathComputedPoint>& Computed() const { return computed_; }

private:
    void Compute();
    void ComputeSmooth();
    void SubdivideCurve(uint32_t depth, PathPoint p1, PathPoint p2, PathPoint p3);
    void AddComputedPoint(float x, float y, float speed) { computed_.push_back({x, y, speed, 0}); }
    void GetCentre(float* cx, float* cy) const;

    std::vector<PathPoint> points_;
    std::vector<PathComputedPoint> computed_;
    uint32_t kind_ = KIND_STRAIGHT;
    bool closed_ = true;
    uint32_t precision_ = 4;
    float length_ = 0;
};

// ---- the path table ----

// Deletes every path and name; the table is empty afterwards.
void Path_Init();
void Path_Free();
// Builds the table from a PATH chunk payload (offsets absolute in the data
// file image); false, through Wad_Fail, for a malformed chunk.
bool Path_Load(const uint8_t* data, uint32_t length);

// A new empty path named "__newpath<index>"; returns its index.
int32_t Path_Add();
// A copy of path src under a new name; -1 when src names no path.
int32_t Path_Duplicate(int32_t src);
// Copies path src into slot dst (making a path there when it is empty).
bool Path_Assign(int32_t dst, int32_t src);
bool Path_Delete(int32_t index);
// The path of an index, null when out of range or deleted.
CPath* Path_Find(int32_t index);
bool Path_Exists(int32_t index);
// Slot count, empty slots included.
int32_t Path_Number();
// The name, or "<undefined>" when the index names no path.
const char* Path_GetName(int32_t index);
// The first path, in index order, of exactly this name; -1 when none.
int32_t Path_FindByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Path_FindByName(const char* name, uint32_t hash);
// The paths' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Path_NameIndex();
void Path_GetIds(std::vector<int32_t>* ids);
