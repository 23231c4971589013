// Timelines: named lists of moments, each a step number with one action (an
// event handler or a script), and the game's table of them.
//
// Steps are kept in ascending order without repeats; every lookup relies on
// it, so the loader refuses a list that breaks it.
#pragma once
#include <cstdint>
#include <vector>

class AssetNameIndex;
class CEvent;

// A moment's action: a CEvent pointer, or a script reference stored as
// (script index * 2) | 1. Bit 0 tells them apart; a script reference is
// never deleted.
using TimeLineEntry = uintptr_t;

inline bool TimeLine_IsScriptEntry(TimeLineEntry e) { return (e & 1) != 0; }
inline TimeLineEntry TimeLine_ScriptEntry(int32_t script) {
    return (static_cast<TimeLineEntry>(static_cast<uint32_t>(script)) << 1) | 1;
}
inline int32_t TimeLine_EntryScript(TimeLineEntry e) { return static_cast<int32_t>(e >> 1); }


class CTimeLine {
  public:
    CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;
    virtual ~CTimeLine();

    // Reads the moments of a timeline entry at a file offset of the image
    // (past its name word); false after a Wad_Fail.
    bool LoadFromRecord(uint32_t offset, int32_t index);
    void Clear();
    // A new moment at its sorted place; nothing when the step has one.
    void AddScript(int32_t step, int32_t script);
    // The existing moment of that step now runs the script.
    void SetMomentScript(int32_t step, int32_t script);
    int32_t FindMoment(int32_t step) const;
    void ClearMoment(int32_t step);
    // First moment with step >= position; the moment count when none.
    int32_t FindMomentAtOrAfter(double position) const;
    // Last moment with step <= position; -1 when none.
    int32_t FindMomentAtOrBefore(double position) const;
    int32_t GetMomentCount() const { return static_cast<int32_t>(events_.size()); }
    int32_t GetMomentTime(int32_t i) const;
    TimeLineEntry GetMomentEvent(int32_t i) const;

    CTimeLine* self;

  private:
    static void Release(TimeLineEntry e);

    std::vector<TimeLineEntry> events_;
    std::vector<int32_t> steps_;
};

// The table. Indices are never reused; a deleted timeline leaves an empty slot.
void TimeLine_Init();
// The TMLN chunk; false after a Wad_Fail.
bool TimeLine_Load(const uint8_t* payload, uint32_t length);
void TimeLine_Free();
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
CTimeLine* TimeLine_Find(int32_t index);
bool TimeLine_Exists(int32_t index);
int32_t TimeLine_Number();
int32_t TimeLine_Count();
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_FindByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t TimeLine_FindByName(const char* name, uint32_t hash);
// The timelines' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* TimeLine_NameIndex();
void TimeLine_GetIds(std::vector<int32_t>& ids);
bool TimeLine_Prepare();
