// TMLN chunk (u32 words at file offsets of the image, 0 meaning none):
//   u32 slot count, then one entry offset per slot (0: the slot is empty).
//   An entry: 0 name offset, 4 moment count (i32), 8 the moments as pairs
//   {i32 step, u32 event record offset}.
// Nothing is trusted: every entry, moment list, name and record must lie
// inside the image, and the steps of an entry must rise strictly.
#include "runner/world/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/asset_name_index.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/world/perform_event.h"

namespace {

struct TimeLineTable {
    std::vector<CTimeLine*> timelines;
    std::vector<const char*> names;
    std::vector<bool> ownedNames;  // names made at run time; loaded ones point into the image
};

TimeLineTable* g_table = nullptr;

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }

const char* TabledName(int32_t index) {
    return TimeLine_Exists(index) ? g_table->names[size_t(index)] : nullptr;
}

// Kept by every change of the table below.
AssetNameIndex g_nameIndex(TabledName);

void Reindex(int32_t index) { g_nameIndex.Set(index, TabledName(index)); }

void FreeTable() {
    g_nameIndex.Clear();
    if (!g_table) return;
    for (CTimeLine* t : g_table->timelines) delete t;
    for (size_t i = 0; i < g_table->names.size(); ++i)
        if (g_table->ownedNames[i]) MemoryManager_Free(const_cast<char*>(g_table->names[i]));
    delete g_table;
    g_table = nullptr;
}

TimeLineTable& Table() {
    if (!g_table) g_table = new TimeLineTable();
    return *g_table;
}

}  // namespace

CTimeLine::CTimeLine() : self(this) {}

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Release(TimeLineEntry e) {
    if (e == 0 || TimeLine_IsScriptEntry(e)) return;
    Event_FreeMomentHandler(reinterpret_cast<CEvent*>(e));
}

void CTimeLine::Clear() {
    for (TimeLineEntry e : events_) Release(e);
    events_.clear();
    events_.shrink_to_fit();
    steps_.clear();
    steps_.shrink_to_fit();
}

bool CTimeLine::LoadFromRecord(uint32_t offset, int32_t index) {
    Clear();
    const int32_t n = static_cast<int32_t>(Wad_Get32(g_Wad.image + offset + 4));
    if (n < 0 || !ImageHas(uint64_t(offset) + 8, 8ull * uint64_t(n)))
        return Wad_Fail("TMLN chunk: the %d moments of timeline %d run past the end of the data file", n, index);
    const uint8_t* m = g_Wad.image + offset + 8;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t previous = static_cast<int32_t>(Wad_Get32(m + 8 * (i - 1)));
        const int32_t step = static_cast<int32_t>(Wad_Get32(m + 8 * i));
        if (step <= previous)
            return Wad_Fail("TMLN chunk: moment %d of timeline %d (step %d) does not follow step %d", i, index, step,
                            previous);
    }
    events_.reserve(size_t(n));
    steps_.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t record = Wad_Get32(m + 8 * i + 4);
        if (record == 0 || record >= g_Wad.size)
            return Wad_Fail("TMLN chunk: the event of moment %d of timeline %d at offset %d lies outside the data file",
                            i, index, int32_t(record));
        CEvent* event = Event_LoadMomentHandler(record);
        if (!event) return false;
        const TimeLineEntry e = reinterpret_cast<TimeLineEntry>(event);
        steps_.push_back(static_cast<int32_t>(Wad_Get32(m + 8 * i)));
        events_.push_back(e);
    }
    return true;
}

void CTimeLine::AddScript(int32_t step, int32_t script) {
    // The first moment after the step is where the new one goes.
    const auto at = std::upper_bound(steps_.begin(), steps_.end(), step);
    if (at != steps_.begin() && at[-1] == step) return;
    const auto p = at - steps_.begin();
    steps_.insert(at, step);
    events_.insert(events_.begin() + p, TimeLine_ScriptEntry(script));
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script) {
    const int32_t i = FindMoment(step);
    if (i < 0) return;
    Release(events_[size_t(i)]);
    events_[size_t(i)] = TimeLine_ScriptEntry(script);
}

int32_t CTimeLine::FindMoment(int32_t step) const {
    const auto at = std::lower_bound(steps_.begin(), steps_.end(), step);
    return at != steps_.end() && *at == step ? static_cast<int32_t>(at - steps_.begin()) : -1;
}

void CTimeLine::ClearMoment(int32_t step) {
    const int32_t k = FindMoment(step);
    if (k < 0) return;
    Release(events_[size_t(k)]);
    events_.erase(events_.begin() + k);
    steps_.erase(steps_.begin() + k);
    if (events_.empty()) Clear();
}

int32_t CTimeLine::FindMomentAtOrAfter(double position) const {
    if (std::isnan(position)) return GetMomentCount();
    const auto at = std::partition_point(steps_.begin(), steps_.end(), [&](int32_t s) { return s < position; });
    return static_cast<int32_t>(at - steps_.begin());
}

int32_t CTimeLine::FindMomentAtOrBefore(double position) const {
    if (std::isnan(position)) return -1;
    const auto at = std::partition_point(steps_.begin(), steps_.end(), [&](int32_t s) { return s <= position; });
    return static_cast<int32_t>(at - steps_.begin()) - 1;
}

int32_t CTimeLine::GetMomentTime(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? steps_[size_t(i)] : 0;
}

TimeLineEntry CTimeLine::GetMomentEvent(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? events_[size_t(i)] : 0;
}

// ---- the table

void TimeLine_Init() {
    FreeTable();
    Table();
}

void TimeLine_Free() { FreeTable(); }

bool TimeLine_Load(const uint8_t* payload, uint32_t length) {
    TimeLine_Init();
    if (length < 4) return Wad_Fail("TMLN chunk: %u bytes hold no slot count", length);
    const uint32_t count = Wad_Get32(payload);
    if (4ull * count > length - 4)
        return Wad_Fail("TMLN chunk: %u slots run past the end of the chunk (%u bytes)", count, length);
    TimeLineTable& t = Table();
    t.timelines.assign(count, nullptr);
    t.names.assign(count, nullptr);
    t.ownedNames.assign(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Wad_Get32(payload + 4 + 4 * i);
        if (at == 0) continue;
        const int32_t index = static_cast<int32_t>(i);
        if (!ImageHas(at, 8))
            return Wad_Fail("TMLN chunk: timeline %d at offset %d lies outside the data file", index, int32_t(at));
        const char* name = nullptr;
        if (!Wad_String(Wad_Get32(g_Wad.image + at), &name))
            return Wad_Fail("TMLN chunk: the name of timeline %d lies outside the data file", index);
        auto* timeline = new CTimeLine();
        t.timelines[i] = timeline;
        t.names[i] = name;
        Reindex(index);
        if (!timeline->LoadFromRecord(at, index)) return false;
    }
    return true;
}

int32_t TimeLine_Add() {
    TimeLineTable& t = Table();
    const int32_t index = static_cast<int32_t>(t.timelines.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    t.timelines.push_back(new CTimeLine());
    t.names.push_back(MemoryManager_StrDup(name));
    t.ownedNames.push_back(true);
    Reindex(index);
    return index;
}

CTimeLine* TimeLine_Find(int32_t index) {
    if (!g_table || index < 0 || size_t(index) >= g_table->timelines.size()) return nullptr;
    return g_table->timelines[size_t(index)];
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Find(index) != nullptr; }

bool TimeLine_Delete(int32_t index) {
    CTimeLine* timeline = TimeLine_Find(index);
    if (!timeline) return false;
    delete timeline;
    g_table->timelines[size_t(index)] = nullptr;
    if (g_table->ownedNames[size_t(index)]) MemoryManager_Free(const_cast<char*>(g_table->names[size_t(index)]));
    g_table->names[size_t(index)] = nullptr;
    g_table->ownedNames[size_t(index)] = false;
    Reindex(index);
    return true;
}

int32_t TimeLine_Number() { return g_table ? static_cast<int32_t>(g_table->timelines.size()) : 0; }

int32_t TimeLine_Count() {
    if (!g_table) return 0;
    return static_cast<int32_t>(
        std::count_if(g_table->timelines.begin(), g_table->timelines.end(), [](CTimeLine* t) { return t != nullptr; }));
}

const char* TimeLine_GetName(int32_t index) {
    if (!TimeLine_Exists(index)) return "<undefined>";
    const char* name = g_table->names[size_t(index)];
    return name ? name : "";
}

int32_t TimeLine_FindByName(const char* name) { return g_nameIndex.Find(name); }
int32_t TimeLine_FindByName(const char* name, uint32_t hash) { return g_nameIndex.Find(name, hash); }
const AssetNameIndex* TimeLine_NameIndex() { return &g_nameIndex; }

void TimeLine_GetIds(std::vector<int32_t>& ids) {
    if (!g_table) return;
    for (size_t i = 0; i < g_table->timelines.size(); ++i)
        if (g_table->timelines[i]) ids.push_back(static_cast<int32_t>(i));
}

// Compiled moments need no preparation.
bool TimeLine_Prepare() { return true; }
