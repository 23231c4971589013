// What a typist does while its element draws: the tick that moves the
// reveal once a library frame and fires what the text placed at each
// position it passes (the event stack: pauses, delays, sync points, speed
// and typing-sound changes, sounds, custom events), the per-character and
// completion functions and the typing sounds; then the reveal's uniforms of
// the text shader.
//
// The end of the page is itself a position: once the head stands on the
// page's last character count, that position is processed in the same
// tick, so the completion function runs exactly once whatever the steps
// (a speed of 1 at 60 frames a second, a skip or a step past the end).
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/vorozera.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/variables.h"

using namespace vorozera;

namespace {

// A delay event without a duration holds this long (ms).
constexpr double kDefaultDelay = 450;

// The events the typist acts on itself; any other name is a custom event.
enum class BuiltIn { kNone, kPause, kDelay, kSync, kSpeed, kSpeedEnd, kPlayback, kSound, kSoundPerChar };
BuiltIn BuiltInOf(const kvl::Value& name) {
    static constexpr struct {
        const char* name;
        BuiltIn kind;
    } kNames[] = {{"pause", BuiltIn::kPause},
                  {"delay", BuiltIn::kDelay},
                  {"sync", BuiltIn::kSync},
                  {"speed", BuiltIn::kSpeed},
                  {"/speed", BuiltIn::kSpeedEnd},
                  {"__vorozera_audio_playback__", BuiltIn::kPlayback},
                  {"__vorozera_typist_sound__", BuiltIn::kSound},
                  {"__vorozera_typist_sound_per_char__", BuiltIn::kSoundPerChar}};
    const char* text = name.Text();
    if (!text) return BuiltIn::kNone;
    for (const auto& n : kNames)
        if (std::strcmp(n.name, text) == 0) return n.kind;
    return BuiltIn::kNone;
}

// An event's data entry count: 0 when the data is no array.
double DataCount(const kvl::Frame& f, const kvl::Value& data) {
    if (!f.Call(b_is_array, data)) return 0;
    return kvl::Value(kvl::Length(data)).AsReal();
}

// m(args) for a method, script_execute(m, args) for a script, else nothing.
template <class... A>
void CallFunction(kvl::Frame& f, const kvl::Value& fn, const A&... args) {
    if (f.Call(b_is_method, fn)) {
        f.CallMethod(fn, args...);
    } else if (!fn.IsUndefined() && f.Call(b_script_exists, fn)) {
        f.Call(b_script_execute, fn, args...);
    }
}

// is_struct and is_array, asked without a builtin call.
bool IsStruct(const kvl::Value& v) {
    return v.Kind() == KIND_OBJECT && v.AsObject() && v.AsObject()->objectKind != OBJECT_KIND_INSTANCE;
}
bool IsArray(const kvl::Value& v) { return v.Kind() == KIND_ARRAY; }

// s.name, read through the struct itself when s is one (its cell remembered
// for the next read at the same place), else as the runtime reads it.
template <auto Site = [] {}>
kvl::Value Member(const kvl::Frame& f, const kvl::Value& s, const CodeLinkVarRef& name) {
    if (s.Kind() == KIND_OBJECT && s.AsObject()) return kvl::Field<Site>(s.AsObject(), name);
    return f.Of(s, name);
}

// Both the same real, bit for bit: writing one over the other changes nothing.
bool SameNumber(const kvl::Value& a, const kvl::Value& b) {
    if (a.Kind() != KIND_REAL || b.Kind() != KIND_REAL) return false;
    const double x = a.AsReal(), y = b.AsReal();
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The smaller of two numbers, the first when they compare equal.
kvl::Value Min(const kvl::Value& a, const kvl::Value& b) { return b < a ? b : a; }

// The events the page holds at a position (characters or lines).
kvl::Value EventsAt(const kvl::Frame& f, const kvl::Value& page, bool perLine, const kvl::Value& position) {
    kvl::Value events = Member(f, page, perLine ? v___line_events : v___char_events);
    char name[24];
    *std::to_chars(name, name + sizeof name - 1, position.AsInt64()).ptr = '\0';
    return f.StructGet(events, name);
}

// A new window at the current head (after an unpause, a delay or a sync stop).
void OpenWindow(kvl::Frame& f) {
    kvl::Value index = f.Self(v___window_index);
    kvl::Value head = kvl::At(f.Self(v___window_array), index);
    kvl::Value next = index + 2;
    next %= 6;
    f.Self(v___window_index) = next;
    f.SelfAt(v___window_array, next) = head;
    kvl::Value tail = head - f.Self(v___smoothness);
    f.SelfAt(v___window_array, next + 1) = tail;
}

// ---- the tick's native record ---------------------------------------------------------------
//
// A frame ticks many typists, each a struct of its own, so the tick's common
// case (a typist revealing, nothing holding it, no function or sound to run
// at the positions it passes, only speed events there) is done natively
// over the cells of the variables it reads and writes: the typist's, its
// element's, the element's model's and page's, kept beside the typist
// (OwnCells), and the page's events by position, kept beside the page's
// event struct. It works the step out first without writing anything, and
// gives the tick back to the code below wherever that has more to do or
// decide; else it writes what the code below would write, each a number
// over a number in its own cell, so scripts read the live values.

const CodeLinkVarRef* const kTypistVars[] = {
    &v___last_element, &v___last_page, &v___skip,          &v___last_tick_frame, &v___in,
    &v___sync_started, &v___speed,     &v___inline_speed,  &v___window_array,    &v___window_index,
    &v___per_line,     &v___paused,    &v___delay_paused,  &v___event_stack,     &v___last_character,
    &v___function_per_char, &v___sound_array};
enum {
    kTLastElement, kTLastPage, kTSkip, kTLastTickFrame, kTIn, kTSyncStarted, kTSpeed, kTInlineSpeed,
    kTWindowArray, kTWindowIndex, kTPerLine, kTPaused, kTDelayPaused, kTEventStack, kTLastCharacter,
    kTFunctionPerChar, kTSoundArray
};
const CodeLinkVarRef* const kTypistElementVars[] = {&v___flushed, &v___model_cache_name_dirty, &v___text, &v___model,
                                                    &v___page};
enum { kEPage = kEFirstOwn };
const CodeLinkVarRef* const kTypistModelVars[] = {&v___flushed, &v___pages_array};
enum { kMFlushed, kMPagesArray };
const CodeLinkVarRef* const kTypistPageVars[] = {&v___character_count, &v___char_events};
enum { kPCount, kPEvents };

// A page's events by position: the cell of each position's variable in the
// page's event struct, kept while the struct's map has the same cells and
// count (a position added or taken away is seen).
struct EventIndex {
    // A map's set of cells and count, as the index saw them.
    struct Seen {
        const VarMap* map = nullptr;
        uint64_t stamp = 0;
        int32_t count = -1;
        void Take(VarMap* m) {
            map = m;
            stamp = m ? m->CacheStamp() : 0;
            count = m ? m->count : 0;
        }
        bool Same(const VarMap* m) const { return m == map && (!m || (m->stamp == stamp && m->count == count)); }
    };
    const ZZObjectBase* owner = nullptr;
    const ZZObjectBase* prototype = nullptr;
    Seen own, inherited;  // the struct's map and its prototype's (which has no position)
    std::vector<RValue*> cells;
    bool Hold(const ZZObjectBase* events) const {
        return events == owner && own.Same(events->varMap) && events->prototype == prototype &&
               (!prototype || inherited.Same(prototype->varMap));
    }
};

// A few variables' cells in any object's map (null: the map lacks one),
// found once and trusted while the map shows the stamp and count it had
// then: the same cells and no variable added.
template <size_t N>
struct KeptCells {
    const ZZObjectBase* owner = nullptr;
    const VarMap* map = nullptr;
    uint64_t stamp = 0;
    int32_t count = -1;
    RValue* cells[N] = {};
    bool Hold(const ZZObjectBase* o) const {
        return o == owner && o->varMap == map && map && map->stamp == stamp && map->count == count;
    }
    // Found anew; false where there is no map to keep them by.
    [[gnu::noinline]] bool Find(ZZObjectBase* o, const CodeLinkVarRef* const (&refs)[N]) {
        owner = nullptr;
        if (!o->varMap) return false;
        for (size_t i = 0; i < N; ++i) cells[i] = o->FindSlot(refs[i]->id);
        map = o->varMap;
        stamp = o->varMap->CacheStamp();
        count = o->varMap->count;
        owner = o;
        return true;
    }
    bool Take(ZZObjectBase* o, const CodeLinkVarRef* const (&refs)[N]) { return Hold(o) || Find(o, refs); }
};
const CodeLinkVarRef* const kTypistStateVars[] = {&v___frames};
// What the typist looks up through its statics: the library's state and the tick.
const CodeLinkVarRef* const kTypistStaticsVars[] = {&v___vorozera_state, &v___tick};
enum { kSState, kSTick };

struct TypistRecord {
    OwnCells<std::size(kTypistVars)> typist;
    // The typist's variable count when its cells were found: with the map's
    // stamp it says no variable was added since, so the two the typist
    // lacked then (its statics hold them) it still lacks.
    int32_t typistCount = -1;
    bool ownStatics = true;  // whether it holds a state or a tick of its own
    OwnCells<std::size(kTypistElementVars)> element;
    OwnCells<std::size(kTypistModelVars)> model;
    OwnCells<std::size(kTypistPageVars)> page;
    EventIndex events;  // of the page's event struct
};
// The typist's own cells, held, or found now.
bool TakeTypist(TypistRecord& r, ZZObjectBase* self) {
    if (r.typist.Hold(self) && self->varMap->count == r.typistCount) return true;
    if (!r.typist.Find(self, kTypistVars)) return false;
    r.typistCount = self->varMap->count;
    r.ownStatics = self->FindSlot(v___vorozera_state.id) || self->FindSlot(v___tick.id);
    return true;
}
// What the typists' statics hold (one set of statics for every typist, but
// for a constructor that inherits from the typist's).
struct StaticsRecord {
    KeptCells<std::size(kTypistStaticsVars)> statics;
    OwnCells<std::size(kTypistStateVars)> state;
};
RecordsBeside<StaticsRecord, 16>& StaticsRecords() {
    static RecordsBeside<StaticsRecord, 16> records;
    return records;
}
RecordsBeside<TypistRecord>& TypistRecords() {
    static RecordsBeside<TypistRecord> records;
    return records;
}

// The position a variable's name spells as to_chars writes it, or -1.
int64_t PositionOf(const char* name) {
    if (!name || !*name || (name[0] == '0' && name[1])) return -1;
    int64_t p = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || p > (int64_t(1) << 40)) return -1;
        p = p * 10 + (*c - '0');
    }
    return p;
}

// The position of a map entry's name, -1 for another name.
int64_t EntryPosition(const VarMapEntry& entry) {
    return entry.id >= BUILTIN_VAR_ID_LIMIT ? PositionOf(Variable_GetName(entry.id)) : -1;
}

// The index of a plain struct whose prototype, if any, is the last of its
// chain and holds no position (a position the struct lacks reads as
// undefined), else null.
const EventIndex* IndexOf(EventIndex& index, ZZObjectBase* events) {
    // A struct without a map yet holds no position.
    if (!events || events->objectKind != OBJECT_KIND_STRUCT) return nullptr;
    const ZZObjectBase* prototype = events->prototype;
    if (prototype && prototype->prototype) return nullptr;
    if (index.Hold(events)) return &index;
    index.owner = nullptr;
    index.cells.clear();
    if (prototype && prototype->varMap) {
        const VarMap* inherited = prototype->varMap;
        for (int32_t i = 0; i < inherited->capacity; ++i)
            if (inherited->entries[i].hash != 0 && EntryPosition(inherited->entries[i]) >= 0) return nullptr;
    }
    // The positions first, so that the cells are laid out at once.
    VarMap* map = events->varMap;
    std::vector<std::pair<int64_t, RValue*>> found;
    found.reserve(size_t(map && map->count > 0 ? map->count : 0));
    int64_t last = -1;
    for (int32_t i = 0; map && i < map->capacity; ++i) {
        const VarMapEntry& entry = map->entries[i];
        if (entry.hash == 0) continue;
        const int64_t p = EntryPosition(entry);
        // Another name, a huge position: the code below looks it up.
        if (p < 0 || p > (int64_t(1) << 24)) return nullptr;
        found.emplace_back(p, entry.cell);
        if (p > last) last = p;
    }
    index.cells.assign(size_t(last + 1), nullptr);
    for (const auto& [p, cell] : found) index.cells[size_t(p)] = cell;
    index.own.Take(map);
    index.prototype = prototype;
    index.inherited.Take(prototype ? prototype->varMap : nullptr);
    index.owner = events;
    return &index;
}

// What the value model answers for two reals under an epsilon that is no
// negative number (the tick reads it once): a difference past the epsilon
// at once, a difference that is no number (infinities) as the model works
// it out.
bool Less(double a, double b, double eps) { return a - b < -eps; }
bool Greater(double a, double b, double eps) { return a - b > eps; }
bool Equal(double a, double b, double eps) {
    const double d = a - b;
    return d == d ? std::fabs(d) <= eps : Compare_Reals(a, b, eps) == COMPARE_EQUAL;
}
bool AtLeast(double a, double b, double eps) {
    const double d = a - b;
    return d >= -eps || (d != d && Compare_Reals(a, b, eps) == COMPARE_EQUAL);
}
bool AtMost(double a, double b, double eps) {
    const double d = a - b;
    return d <= eps || (d != d && Compare_Reals(a, b, eps) == COMPARE_EQUAL);
}
double MinOf(double a, double b, double eps) { return Less(b, a, eps) ? b : a; }

// The speed the events at a position leave, when every one of them is a
// speed event the stack would take at once; false for anything else.
// An array read as the code below reads it: one without an owner takes the
// current array owner, as any read of it through the runtime gives it.
ArrayRecord* ReadArray(const RValue* v) {
    if (RValue_GetKind(v) != KIND_ARRAY || !v->arr) return nullptr;
    if (!v->arr->owner) v->arr->owner = g_CurrentArrayOwner;
    return v->arr;
}

// A text of one to fifteen decimal digits, as real() reads it (exactly,
// without the general parse); false for any other text.
bool WholeNumber(const char* text, double* out) {
    if (!text || !*text) return false;
    int64_t n = 0;
    int digits = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || ++digits > 15) return false;
        n = n * 10 + (*c - '0');
    }
    *out = double(n);
    return true;
}

bool SpeedEvents(const RValue* events, double* inlineSpeed) {
    const ArrayRecord* list = ReadArray(events);
    // None there (an unset cell is what a read of a missing one may leave).
    if (!list) return RValue_GetKind(events) == KIND_UNDEFINED || RValue_GetKind(events) == KIND_UNSET;
    for (int32_t i = 0; i < list->length; ++i) {
        ZZObjectBase* event = cell::Struct(&list->elements[i]);
        if (!event) return false;
        const RValue* name = event->FindSlot(v_name.id);
        const RValue* data = event->FindSlot(v_data.id);
        // The stack reads the event's position too: it must have one.
        if (!name || !data || !event->FindSlot(v_character_index.id) || RValue_GetKind(name) != KIND_STRING ||
            RValue_IsAccessorObject(data)) {
            return false;
        }
        const char* text = RValue_StringText(name);
        if (!text) return false;
        if (std::strcmp(text, "/speed") == 0) {
            *inlineSpeed = 1;
        } else if (std::strcmp(text, "speed") == 0) {
            if (RValue_GetKind(data) != KIND_ARRAY) continue;  // no data: no change
            const ArrayRecord* values = ReadArray(data);
            if (!values) return false;
            if (values->length < 1) continue;
            // real(data[0]): a number, or a text that reads as one (else the
            // code below raises real's error).
            const RValue* first = &values->elements[0];
            if (cell::IsReal(first)) {
                *inlineSpeed = first->real;
            } else if (RValue_GetKind(first) == KIND_STRING) {
                const char* digits = RValue_StringText(first);
                double d = 0;
                if (!WholeNumber(digits, &d) && digits && !String_ParseReal(digits, &d)) return false;
                *inlineSpeed = d;
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// A real written over a real in its own cell, as the store does it (a plain
// real, no flags: the store would leave it so).
bool Writable(const RValue* v) { return (v->kind | v->flags) == 0; }
// Whether the code below would write the window array in place (not
// frozen, not shared with another owner), and so each plain real in it.
bool WritableInPlace(const ArrayRecord* a) {
    return !(a->flags & ARRAY_FLAG_IMMUTABLE) &&
           !(g_CopyOnWrite && a->owner != g_CurrentArrayOwner && a->refCount != 1);
}

// delta_time as a read of it on a struct gives it (the game's, whatever the
// scope): its getter's number; false where it gives no real.
bool GameDeltaTime(double* delta) {
    const int32_t id = v_delta_time.id;
    if (id < 0 || id >= BUILTIN_VAR_ID_LIMIT || id >= g_BuiltinVariableCount || !g_BuiltinVariables[id].anyScope)
        return false;
    const BuiltinVarGetter getter = g_BuiltinVariables[id].getter;
    if (!getter) return false;
    RValue value;
    value.kind = KIND_UNSET;
    getter(nullptr, ARRAY_WHOLE_VALUE_INDEX, value);
    if (value.kind != KIND_REAL) {
        RValue_Release(&value);
        return false;
    }
    *delta = value.real;
    return true;
}

// Whether a cell holds the library's own tick, unbound: the method a call of
// __tick on a typist whose statics hold it runs.
bool IsLibraryTick(const RValue* cell) {
    if (!cell || RValue_GetKind(cell) != KIND_OBJECT || !cell->obj || cell->obj->objectKind != OBJECT_KIND_METHOD)
        return false;
    const CScriptRef* method = static_cast<const CScriptRef*>(cell->obj);
    constexpr KVLScriptFunction kTick = kvl_Script___vorozera_class_typist___tick;
    return method->function == kTick && RValue_GetKind(&method->boundSelf) != KIND_OBJECT;
}

// The tick done natively; false, with nothing changed, where the code below
// is to do it. Asked by a draw before any method call (direct), it also
// answers false unless the typist's __tick is the library's own.
bool NativeTick(ZZObjectBase* self, ZZObjectBase* e, bool direct) {
    const double eps = Math_GetEpsilon();
    if (!self || !e || e->objectKind != OBJECT_KIND_STRUCT || !(eps >= 0)) return false;
    TypistRecord& r = TypistRecords().For(self);
    if (!TakeTypist(r, self) || r.ownStatics || !r.element.Take(e, kTypistElementVars)) return false;
    // The library's state and the tick, through the typist's statics.
    ZZObjectBase* statics = self->prototype;
    if (!statics) return false;
    StaticsRecord& s = StaticsRecords().For(statics);
    if (!s.statics.Take(statics, kTypistStaticsVars)) return false;
    if (direct && !IsLibraryTick(s.statics.cells[kSTick])) return false;
    // Bound to this element on its page already.
    const RValue* weak = r.typist[kTLastElement];
    if (RValue_GetKind(weak) != KIND_OBJECT || !weak->obj || weak->obj->objectKind != OBJECT_KIND_WEAKREF) return false;
    const CWeakRef* ref = static_cast<const CWeakRef*>(weak->obj);
    const RValue* lastPage = r.typist[kTLastPage];
    const RValue* elementPage = r.element[kEPage];
    if (ref->target != e || !cell::IsReal(lastPage) || !cell::IsReal(elementPage) ||
        !Equal(elementPage->real, lastPage->real, eps) || !ref->Alive()) {
        return false;
    }
    const RValue* skip = r.typist[kTSkip];
    if (!cell::IsNumberOrBool(skip) || cell::Truth(skip)) return false;
    // Once a library frame: the frame count of the state the statics hold.
    const RValue* stateCell = s.statics.cells[kSState];
    ZZObjectBase* state = stateCell && !RValue_IsAccessorObject(stateCell) ? cell::Struct(stateCell) : nullptr;
    if (!state || !s.state.Take(state, kTypistStateVars)) return false;
    const RValue* framesCell = s.state[0];
    RValue* lastTick = r.typist[kTLastTickFrame];
    if (!cell::IsReal(framesCell) || !Writable(lastTick)) return false;
    const double frames = framesCell->real;
    if (AtMost(frames, lastTick->real, eps)) return true;
    const RValue* in = r.typist[kTIn];
    if (RValue_GetKind(in) == KIND_UNDEFINED) {
        lastTick->real = frames;
        return true;
    }
    const RValue* syncStarted = r.typist[kTSyncStarted];
    const RValue* paused = r.typist[kTPaused];
    const RValue* delayPaused = r.typist[kTDelayPaused];
    const RValue* perLine = r.typist[kTPerLine];
    if (!cell::IsNumberOrBool(in) || !cell::Truth(in) || !cell::IsNumberOrBool(syncStarted) ||
        cell::Truth(syncStarted) || !cell::IsNumberOrBool(paused) || cell::Truth(paused) ||
        !cell::IsNumberOrBool(delayPaused) || cell::Truth(delayPaused) ||
        !(RValue_GetKind(perLine) == KIND_UNDEFINED || (cell::IsNumberOrBool(perLine) && !cell::Truth(perLine)))) {
        return false;
    }
    // Nothing to run at a position, no events waiting (only the stack's
    // length is read, which leaves an array without an owner as it is).
    const RValue* stackCell = r.typist[kTEventStack];
    const ArrayRecord* stack = RValue_GetKind(stackCell) == KIND_ARRAY ? stackCell->arr : nullptr;
    if (!stack || stack->length != 0 || RValue_GetKind(r.typist[kTFunctionPerChar]) != KIND_UNDEFINED ||
        RValue_GetKind(r.typist[kTSoundArray]) == KIND_ARRAY) {
        return false;
    }
    const RValue* speed = r.typist[kTSpeed];
    RValue* inlineSpeed = r.typist[kTInlineSpeed];
    double delta = 0;
    if (!cell::IsReal(speed) || !Writable(inlineSpeed) || !GameDeltaTime(&delta)) return false;
    // The element's held model and its page (HeldModel's tests).
    ZZObjectBase* model = HeldModelIn(r.element);
    if (!model || !r.model.Take(model, kTypistModelVars)) return false;
    const RValue* modelFlushed = r.model[kMFlushed];
    if (!cell::IsNumberOrBool(modelFlushed) || cell::Truth(modelFlushed)) return false;
    const ArrayRecord* pages = cell::Array(r.model[kMPagesArray]);
    if (!pages || pages->length == 0) return false;
    const int64_t pageIndex = cell::Index(lastPage, pages->length);
    ZZObjectBase* page = pageIndex >= 0 ? cell::Struct(&pages->elements[pageIndex]) : nullptr;
    if (!page || !r.page.Take(page, kTypistPageVars)) return false;
    const RValue* countCell = r.page[kPCount];
    ZZObjectBase* eventStruct = cell::Struct(r.page[kPEvents]);
    const EventIndex* events = IndexOf(r.events, eventStruct);
    if (!cell::IsReal(countCell) || !events) return false;
    const double count = countCell->real;
    // The window's head.
    // Six plain reals (the head written is one of them), written in place.
    ArrayRecord* windows = cell::Array(r.typist[kTWindowArray]);
    if (!windows || windows->length != 6 || !WritableInPlace(windows)) return false;
    const int64_t windowIndex = cell::Index(r.typist[kTWindowIndex], 6);
    RValue* lastCharacterCell = r.typist[kTLastCharacter];
    if (windowIndex < 0 || !Writable(lastCharacterCell)) return false;
    for (int32_t k = 0; k < 6; k += 2)
        if (!cell::IsReal(&windows->elements[k]) || !Writable(&windows->elements[k + 1])) return false;
    RValue* headCell = &windows->elements[windowIndex];
    if (!Writable(headCell)) return false;

    // The step worked out, nothing written yet.
    const double step = speed->real * inlineSpeed->real * (delta / 16666);
    double head = headCell->real;
    double lastCharacter = lastCharacterCell->real;
    double newInline = inlineSpeed->real;
    double remaining = MinOf(count - head, step, eps);
    bool passed = false;  // a position reached this step
    for (;;) {
        const bool moved = Greater(remaining, 0, eps);
        if (moved) {
            head += MinOf(1, remaining, eps);
            remaining -= 1;
        } else if (!(AtLeast(head, count, eps) && AtMost(lastCharacter, count, eps))) {
            break;
        }
        const double p = lastCharacter;
        if (!AtLeast(head, p, eps)) {
            if (!moved) break;
            continue;
        }
        // The position's events: speed events only, taken at once.
        if (!(p >= 0 && p == double(int64_t(p)))) return false;
        const size_t at = size_t(p);
        const RValue* there = at < events->cells.size() ? events->cells[at] : nullptr;
        if (there && !SpeedEvents(there, &newInline)) return false;
        lastCharacter = p + 1;
        passed = true;
    }
    // Reaching the end of the page runs the completion function: the code below.
    if (passed && Greater(lastCharacter, count, eps)) return false;

    // Written as the code below writes them.
    lastTick->real = frames;
    lastCharacterCell->real = lastCharacter;
    inlineSpeed->real = newInline;
    headCell->real = head;
    for (int32_t k = 0; k < 6; k += 2) {
        RValue* tail = &windows->elements[k + 1];
        const double to = windows->elements[k].real;
        tail->real = MinOf(tail->real + step, to, eps);
    }
    return true;
}

}  // namespace

namespace vorozera {

namespace {
[[gnu::noinline]] void CallTick(kvl::Frame& f, const kvl::Value& typist, const kvl::Value& element,
                                const kvl::Value& scope) {
    f.CallMember(typist, v___tick, element, scope);
}
}  // namespace

void TickTypist(kvl::Frame& f, const kvl::Value& typist, const kvl::Value& element, const kvl::Value& scope) {
    if (typist.Kind() == KIND_OBJECT && element.Kind() == KIND_OBJECT) {
        // As the method would run it: the typist the owner of what it reads.
        ZZObjectBase* const owner = g_CurrentArrayOwner;
        g_CurrentArrayOwner = typist.AsObject();
        const bool done = NativeTick(typist.AsObject(), element.AsObject(), true);
        g_CurrentArrayOwner = owner;
        if (done) return;
    }
    CallTick(f, typist, element, scope);
}

}  // namespace vorozera

// static __process_event_stack = function(target_count, element, scope):
// false when an event holds the reveal this step.
KVL_SCRIPT(kvl_Script___vorozera_class_typist___process_event_stack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_typist___process_event_stack>(
        [](ZZObjectBase* s) { kvl::Field(s, v__typewriter_events_map) = kvl::Undefined(); });
    kvl::Value stack = (f.Line(2), f.Self(v___event_stack));
    const double turns = kvl::Value(kvl::Length(stack)).AsReal();
    if (turns == 0) return f.Return(true);
    if (f.Line(3), kvl::Value(kvl::Field(statics, v__typewriter_events_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__typewriter_events_map) = f.Of(system, v___typewriter_events_map);
    }
    for (double turn = 0; turn < turns; ++turn) {
        kvl::Value event = (f.Line(5), kvl::At(stack, 0));
        f.Call(b_array_delete, stack, 0, 1);
        kvl::Value position = (f.Line(6), f.Self(v___per_line)) ? kvl::Value(f.Of(event, v_line_index))
                                                                 : kvl::Value(f.Of(event, v_character_index));
        kvl::Value name = (f.Line(7), f.Of(event, v_name));
        kvl::Value data = f.Of(event, v_data);
        switch (BuiltInOf(name)) {
            case BuiltIn::kPause:
                if (f.Line(9), f.Self(v___skip_paused) && (f.Self(v___skip) || f.Self(v___sync_started))) break;
                if (f.Line(10), f.Self(v___last_character) >= args[0] && kvl::Length(stack) == 0) {
                    f.Line(11), f.Call(kvl_Script___vorozera_trace,
                                       "Warning! Ignoring [pause] command before the end of a page"_k);
                    break;
                }
                f.Line(13), f.Self(v___paused) = true;
                return f.Return(false);
            case BuiltIn::kDelay: {
                if (f.Line(15), f.Self(v___skip) || f.Self(v___ignore_delay) || f.Self(v___sync_started)) break;
                kvl::Value duration = kDefaultDelay;
                if (f.Line(16), DataCount(f, data) >= 1) duration = f.Call(b_real, kvl::At(data, 0));
                f.Line(17), f.Self(v___delay_paused) = true;
                kvl::Value end = (f.Line(18), f.Self(v_current_time) + duration);
                f.Self(v___delay_end) = end;
                return f.Return(false);
            }
            case BuiltIn::kSync: {
                if (f.Line(20), f.Self(v___skip) || !f.Self(v___sync_started)) break;
                // A [sync] tag needs the track position it waits for.
                if (f.Line(21), DataCount(f, data) < 1)
                    f.Call(kvl_Script___vorozera_error, "[sync] tags need a track position in seconds"_k);
                f.Line(22), f.Self(v___sync_paused) = true;
                f.Line(23), f.Self(v___sync_pause_end) = f.Call(b_real, kvl::At(data, 0));
                return f.Return(false);
            }
            case BuiltIn::kSpeed:
                if (f.Line(25), DataCount(f, data) >= 1) f.Self(v___inline_speed) = f.Call(b_real, kvl::At(data, 0));
                break;
            case BuiltIn::kSpeedEnd: f.Line(27), f.Self(v___inline_speed) = 1; break;
            case BuiltIn::kPlayback: {
                if (f.Line(29), DataCount(f, data) < 1) break;
                kvl::Value sound = kvl::At(data, 0);
                if (f.Line(30), f.Call(b_is_string, sound)) sound = f.Call(b_asset_get_index, sound);
                f.Line(31), f.Call(kvl_Script___vorozera_play_sound, sound, f.Self(v___sound_tag_gain), 1);
                break;
            }
            case BuiltIn::kSound: {
                kvl::Value high = (f.Line(33), f.Call(b_real, kvl::At(data, 4)));
                kvl::Value low = f.Call(b_real, kvl::At(data, 3));
                kvl::Value overlap = f.Call(b_real, kvl::At(data, 2));
                kvl::Value sounds = f.Call(kvl_Script___vorozera_parse_sound_array_string, kvl::At(data, 1));
                kvl::Value me = f.SelfValue();
                f.Line(34), f.CallMember(me, v_sound, sounds, overlap, low, high);
                break;
            }
            case BuiltIn::kSoundPerChar: {
                const double n = (f.Line(36), DataCount(f, data));
                if (n != 4 && n != 5) break;
                kvl::Value exceptions = n == 5 ? kvl::Value(kvl::At(data, 4)) : kvl::Value();
                kvl::Value high = (f.Line(37), f.Call(b_real, kvl::At(data, 3)));
                kvl::Value low = f.Call(b_real, kvl::At(data, 2));
                kvl::Value sounds = f.Call(kvl_Script___vorozera_parse_sound_array_string, kvl::At(data, 1));
                kvl::Value me = f.SelfValue();
                f.Line(38), f.CallMember(me, v_sound_per_char, sounds, low, high, exceptions);
                break;
            }
            case BuiltIn::kNone: {
                kvl::Value map = (f.Line(40), kvl::Field(statics, v__typewriter_events_map));
                kvl::Value callback = f.Call(b_ds_map_find_value, map, name);
                const bool method = (f.Line(41), f.Call(b_is_method, callback).AsBool());
                const bool script = !method && !callback.IsUndefined() && f.Call(b_script_exists, callback).AsBool();
                if (method || script) {
                    // Run in the scope (none when it is undefined); the typist is other.
                    for (auto target : f.With(args[2])) {
                        if (method) f.Line(43), f.CallMethod(callback, args[1], data, position);
                        else f.Line(44), f.Call(b_script_execute, callback, args[1], data, position);
                    }
                } else {
                    f.Line(46), f.Call(kvl_Script___vorozera_trace, "Warning! Event ["_k, name, "] not recognised"_k);
                }
                if (f.Line(48), f.Self(v___paused)) return f.Return(false);
                break;
            }
        }
    }
    return f.Line(51), f.Return(true);
}

// static __execute_function_per_character = function(element)
KVL_SCRIPT(kvl_Script___vorozera_class_typist___execute_function_per_character) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value fn = (f.Line(2), f.Self(v___function_per_char));
    if (fn.IsUndefined()) return f.Return();
    kvl::Value character = f.Self(v___last_character) - 1;
    kvl::Value me = f.SelfValue();
    f.Line(3), CallFunction(f, fn, args[0], character, me);
    return f.Return();
}

// static __execute_function_on_complete = function(scope)
KVL_SCRIPT(kvl_Script___vorozera_class_typist___execute_function_on_complete) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value fn = (f.Line(2), f.Self(v___function_on_complete));
    if (fn.IsUndefined()) return f.Return();
    kvl::Value me = f.SelfValue();
    f.Line(3), CallFunction(f, fn, args[0], me);
    return f.Return();
}

// static __play_sound = function(position, character): a typing sound when
// one is due, back to back or one a character.
KVL_SCRIPT(kvl_Script___vorozera_class_typist___play_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_typist___play_sound>(
        [](ZZObjectBase* s) { kvl::Field(s, v__external_sound_map) = kvl::Undefined(); });
    kvl::Value sounds = (f.Line(2), f.Self(v___sound_array));
    if (!f.Call(b_is_array, sounds) || kvl::Length(sounds) == 0) return f.Return();
    bool due;
    if (f.Line(4), f.Self(v___sound_per_char)) {
        kvl::Value reached = f.Call(b_floor, args[0] + 0.0001);
        kvl::Value last = f.Call(b_floor, f.Self(v___last_audio_character));
        due = bool(reached > last);
        if (f.Line(5), due && f.Self(v___sound_per_char_exception)) {
            kvl::Value dict = f.Self(v___sound_per_char_exception_dict);
            kvl::Value name = f.Call(b_string, args[1]);
            due = !f.Call(b_variable_struct_exists, dict, name);
        }
    } else {
        due = (f.Line(7), bool(f.Self(v_current_time) >= f.Self(v___sound_finish_time)));
    }
    if (!due) return f.Return();
    f.Line(9), f.Self(v___last_audio_character) = args[0];
    kvl::Value pick = (f.Line(10), f.Call(kvl_Script___vorozera_random));
    kvl::Value index = f.Call(b_floor, pick * kvl::Length(sounds));
    kvl::Value sound = kvl::At(sounds, index);
    if (f.Line(11), f.Call(b_is_string, sound)) {
        if (kvl::Value(kvl::Field(statics, v__external_sound_map)).IsUndefined()) {
            kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
            kvl::Field(statics, v__external_sound_map) = f.Of(system, v___external_sound_map);
        }
        kvl::Value map = kvl::Field(statics, v__external_sound_map);
        sound = f.Call(b_ds_map_find_value, map, sound);
    }
    if (f.Line(13), sound.IsUndefined()) return f.Return();
    kvl::Value r = f.Call(kvl_Script___vorozera_random);
    kvl::Value pitch = f.Call(b_lerp, f.Self(v___sound_pitch_min), f.Self(v___sound_pitch_max), r);
    kvl::Value instance = (f.Line(14), f.Call(kvl_Script___vorozera_play_sound, sound, f.Self(v___sound_gain), pitch));
    kvl::Value length = (f.Line(15), f.Call(b_audio_sound_length, instance));
    kvl::Value finish = f.Self(v_current_time) + 1000 * length;
    finish -= f.Self(v___sound_overlap);
    f.Self(v___sound_finish_time) = finish;
    return f.Return();
}

// static __tick = function(element, scope): binds the typist, then once a
// library frame moves the reveal (or the hiding) and lets every window's
// tail catch up with its head.
//
// A frame ticks every typist once, each a struct of its own, so each read of
// a variable by id finds its cell anew: the tick reads what it needs once.
// The element's model is the one it holds while that is still good (no call
// of __get_model), the element bound is not looked up twice, the window
// array is read once for the tails, and a tail that stands still is not
// written again.
KVL_SCRIPT(kvl_Script___vorozera_class_typist___tick) {
    kvl::Frame f(self, other, result);
    // The common case looks at the element where the caller holds it.
    if (const kvl::Borrowed element = kvl::Args::First(argc, argv);
        element.Kind() == KIND_OBJECT && NativeTick(f.self(), element.AsObject(), false)) {
        return f.Return();
    }
    kvl::Args args(argc, argv, 2);
    kvl::Value scope = (f.Line(2), f.Self(v___function_scope));
    if (scope.IsUndefined()) scope = args[1];
    // Bound to this element on its page already: the binding would change nothing.
    kvl::Value bound = (f.Line(3), kvl::WeakRefTarget(f.Self(v___last_element)));
    const bool rebind =
        bound.IsUndefined() || bound != args[0] || Member(f, args[0], v___page) != f.Self(v___last_page);
    if (rebind) f.Call(kvl_Script___vorozera_class_typist___associate, args[0]);
    if (f.Line(4), f.Self(v___skip)) f.Self(v___drawn_since_skip) = true;
    kvl::Value state = (f.Line(5), f.Self(v___vorozera_state));
    kvl::Value frames = Member(f, state, v___frames);
    if (frames <= f.Self(v___last_tick_frame)) return f.Return();
    f.Line(6), f.Self(v___last_tick_frame) = frames;
    if (f.Line(7), kvl::Value(f.Self(v___in)).IsUndefined()) return f.Return();
    if (f.Line(8), f.Self(v___sync_started)) {
        kvl::Value instance = f.Self(v___sync_instance);
        if (instance.IsUndefined() || !f.Call(b_audio_is_playing, instance))
            f.Line(9), f.Call(kvl_Script___vorozera_class_typist___sync_reset);
    }
    kvl::Value step = (f.Line(11), f.Self(v___speed) * f.Self(v___inline_speed));
    kvl::Value frameRate = f.Self(v_delta_time) / 16666;
    step = step * frameRate;
    kvl::Value head = (f.Line(12), kvl::At(f.Self(v___window_array), f.Self(v___window_index)));
    // Bound before, the element is the one found then.
    kvl::Value element = (f.Line(13), rebind ? kvl::Value(kvl::WeakRefTarget(f.Self(v___last_element))) : bound);
    kvl::Value model = ElementModel(f, element);
    if (!IsStruct(model)) return f.Return();
    kvl::Value pages = (f.Line(14), Member(f, model, v___pages_array));
    if (!IsArray(pages) || kvl::Length(pages) == 0) return f.Return();
    kvl::Value page = (f.Line(15), kvl::At(pages, f.Self(v___last_page)));
    const bool perLine = f.Self(v___per_line).AsBool();
    kvl::Value count = perLine ? Member(f, page, v___line_count) : Member(f, page, v___character_count);

    if (f.Line(17), !f.Self(v___in)) {
        // Hiding: no event, sound or function fires.
        head = f.Self(v___skip) ? count : Min(count, head + step);
        f.Line(18), f.SelfAt(v___window_array, f.Self(v___window_index)) = head;
    } else {
        bool paused = false;
        if (f.Line(20), f.Self(v___paused)) {
            paused = true;
        } else if (f.Line(21), f.Self(v___delay_paused)) {
            if (f.Line(22), f.Self(v_current_time) > f.Self(v___delay_end) || f.Self(v___ignore_delay)) {
                f.Line(23), f.Self(v___delay_paused) = false;
                OpenWindow(f);
            } else {
                paused = true;
            }
        } else if (f.Line(26), f.Self(v___sync_started)) {
            kvl::Value instance = f.Self(v___sync_instance);
            if (f.Line(27), f.Call(b_audio_is_paused, instance)) {
                paused = true;
            } else if (f.Line(28), f.Self(v___sync_paused)) {
                kvl::Value at = f.Call(b_audio_sound_get_track_position, instance);
                if (f.Line(29), at > f.Self(v___sync_pause_end)) {
                    f.Line(30), f.Self(v___sync_paused) = false;
                    OpenWindow(f);
                } else {
                    paused = true;
                }
            }
        }
        // Events left from an earlier step go before the head moves.
        kvl::Value stack = (f.Line(35), f.Self(v___event_stack));
        if (!paused && IsArray(stack) && kvl::Length(stack) > 0) {
            if (!f.Call(kvl_Script___vorozera_class_typist___process_event_stack, count, element, scope)) paused = true;
        }
        if (!paused) {
            bool sound = false, typed = false;
            kvl::Value remaining =
                (f.Line(38), f.Self(v___skip)) ? kvl::Value(count - head) : Min(count - head, step);
            for (;;) {
                const bool moved = remaining > 0;
                if (moved) {
                    head += Min(1, remaining);
                    remaining -= 1;
                } else if (!(head >= count && f.Self(v___last_character) <= count)) {
                    break;
                }
                kvl::Value p = (f.Line(40), f.Self(v___last_character));
                if (!(head >= p)) {
                    if (!moved) break;  // the end, not reached after all
                    continue;
                }
                sound = true;
                if (p < count) typed = true;
                kvl::Value events = (f.Line(42), EventsAt(f, page, perLine, p));
                f.Line(43), f.Self(v___last_character) = p + 1;
                if (f.Line(44), p >= 1 && !kvl::Value(f.Self(v___function_per_char)).IsUndefined())
                    f.Call(kvl_Script___vorozera_class_typist___execute_function_per_character, element);
                if (f.Line(45), IsArray(events) && kvl::Length(events) > 0) {
                    kvl::Value queue = f.Self(v___event_stack);
                    kvl::Value at = kvl::Length(queue);
                    kvl::Value added = kvl::Length(events);
                    f.Line(46), f.Call(b_array_resize, queue, at + added);
                    f.Line(47), f.Call(b_array_copy, queue, at, events, 0, added);
                }
                // An empty queue lets the reveal on: no need to ask.
                kvl::Value queued = (f.Line(48), f.Self(v___event_stack));
                if (IsArray(queued) && kvl::Length(queued) > 0 &&
                    !f.Call(kvl_Script___vorozera_class_typist___process_event_stack, count, element, scope)) {
                    f.Line(49), head = p;
                    break;
                }
            }
            if (f.Line(52), sound) {
                if (typed && IsArray(f.Self(v___sound_array)))
                    f.Call(kvl_Script___vorozera_class_typist___play_sound, head, 0);
                if (f.Line(53), f.Self(v___last_character) > count)
                    f.Call(kvl_Script___vorozera_class_typist___execute_function_on_complete, scope);
            }
            f.Line(55), f.SelfAt(v___window_array, f.Self(v___window_index)) = head;
        }
    }

    // Every tail catches up with its head. Each tail is written after its
    // window's head and tail were read, and no tail is another window's head,
    // so the six are read once, before the writes.
    const bool skip = (f.Line(59), f.Self(v___skip).AsBool());
    kvl::Value tails[3], olds[3];
    {
        // Let go before the writes, so that they find the array held once.
        kvl::Value windows = (f.Line(60), f.Self(v___window_array));
        for (int32_t k = 0; k < 6; k += 2) {
            kvl::Value windowHead = kvl::At(windows, k);
            olds[k / 2] = kvl::At(windows, k + 1);
            tails[k / 2] = skip ? windowHead : Min(olds[k / 2] + step, windowHead);
        }
    }
    // A tail that stands still (a window long caught up) keeps its number.
    for (int32_t k = 0; k < 6; k += 2)
        if (!SameNumber(tails[k / 2], olds[k / 2])) f.Line(61), f.SelfAt(v___window_array, k + 1) = tails[k / 2];
    return f.Return();
}

// static __set_shader_uniforms = function(): the reveal for the text shader;
// a typist not started sends only "no reveal".
KVL_SCRIPT(kvl_Script___vorozera_class_typist___set_shader_uniforms) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_typist___set_shader_uniforms>([](ZZObjectBase* s) {
        kvl::Field(s, v__u_iTypewriterUseLines) = kvl::Undefined();
        kvl::Field(s, v__u_iTypewriterMethod) = kvl::Undefined();
        kvl::Field(s, v__u_iTypewriterCharMax) = kvl::Undefined();
        kvl::Field(s, v__u_fTypewriterWindowArray) = kvl::Undefined();
        kvl::Field(s, v__u_fTypewriterSmoothness) = kvl::Undefined();
        kvl::Field(s, v__u_vTypewriterStartPos) = kvl::Undefined();
        kvl::Field(s, v__u_vTypewriterStartScale) = kvl::Undefined();
        kvl::Field(s, v__u_fTypewriterStartRotation) = kvl::Undefined();
        kvl::Field(s, v__u_fTypewriterAlphaDuration) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__u_iTypewriterMethod)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value shader = f.Of(system, v___text_shader);
#define VOROZERA_LOOK_UP(name) \
    f.Line(3), kvl::Field(statics, v__##name) = f.Call(b_shader_get_uniform, shader, #name##_k);
        VOROZERA_LOOK_UP(u_iTypewriterUseLines)
        VOROZERA_LOOK_UP(u_iTypewriterMethod)
        VOROZERA_LOOK_UP(u_iTypewriterCharMax)
        VOROZERA_LOOK_UP(u_fTypewriterWindowArray)
        VOROZERA_LOOK_UP(u_fTypewriterSmoothness)
        VOROZERA_LOOK_UP(u_vTypewriterStartPos)
        VOROZERA_LOOK_UP(u_vTypewriterStartScale)
        VOROZERA_LOOK_UP(u_fTypewriterStartRotation)
        VOROZERA_LOOK_UP(u_fTypewriterAlphaDuration)
#undef VOROZERA_LOOK_UP
    }
#define U(name) kvl::Field(statics, v__##name)
    kvl::Value in = (f.Line(5), f.Self(v___in));
    if (in.IsUndefined()) {
        f.Line(6), f.Call(b_shader_set_uniform_i, U(u_iTypewriterMethod), 0);
        return f.Return();
    }
    kvl::Value method = (f.Line(8), f.Self(v___ease_method));
    if (!in) method = method + 15;
    kvl::Value charMax = 0;
    if (f.Line(10), f.Self(v___backwards)) {
        kvl::Value element = (f.Line(11), kvl::WeakRefTarget(f.Self(v___last_element)));
        kvl::Value model = element.IsUndefined() ? kvl::Value() : f.CallMember(element, v___get_model, true);
        if (!f.Call(b_is_struct, model)) return f.Return();
        kvl::Value pages = (f.Line(12), f.Of(model, v___pages_array));
        kvl::Value count = f.Call(b_is_array, pages) ? kvl::Value(kvl::Length(pages)) : kvl::Value(0);
        if (f.Line(13), count > f.Self(v___last_page)) {
            kvl::Value page = kvl::At(pages, f.Self(v___last_page));
            charMax = f.Self(v___per_line) ? kvl::Value(f.Of(page, v___line_count))
                                           : kvl::Value(f.Of(page, v___character_count));
        } else {
            f.Line(16), f.Call(kvl_Script___vorozera_trace, "Warning! Typist page ("_k, f.Self(v___last_page),
                               ") exceeds text element page count ("_k, count, ")"_k);
        }
    }
    f.Line(19), f.Call(b_shader_set_uniform_i, U(u_iTypewriterUseLines), f.Self(v___per_line));
    f.Line(20), f.Call(b_shader_set_uniform_i, U(u_iTypewriterMethod), method);
    f.Line(21), f.Call(b_shader_set_uniform_i, U(u_iTypewriterCharMax), charMax);
    f.Line(22), f.Call(b_shader_set_uniform_f, U(u_fTypewriterSmoothness), f.Self(v___smoothness));
    f.Line(23), f.Call(b_shader_set_uniform_f, U(u_vTypewriterStartPos), f.Self(v___ease_dx), f.Self(v___ease_dy));
    f.Line(24), f.Call(b_shader_set_uniform_f, U(u_vTypewriterStartScale), f.Self(v___ease_xscale),
                       f.Self(v___ease_yscale));
    f.Line(25), f.Call(b_shader_set_uniform_f, U(u_fTypewriterStartRotation), f.Self(v___ease_rotation));
    f.Line(26), f.Call(b_shader_set_uniform_f, U(u_fTypewriterAlphaDuration), f.Self(v___ease_alpha_duration));
    f.Line(27), f.Call(b_shader_set_uniform_f_array, U(u_fTypewriterWindowArray), f.Self(v___window_array));
#undef U
    return f.Return();
}
