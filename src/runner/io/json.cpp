#include "runner/io/json.h"

#include <json-c/json.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runner/base/asset.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/game_header.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"

namespace {

struct JsonPut {
    void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// Conversion state, saved and restored around each builtin.
struct JsonState {
    const RValue* stringifyFilter = nullptr;
    // Script code may have run in the print under way (a ds map key's text
    // through a struct's "toString"): what it printed may have changed since.
    bool printRanCode = false;
    const RValue* parseFilter = nullptr;
    bool keepSpecialStrings = false;
};
JsonState g_state;

class StateScope {
public:
    StateScope() : saved_(g_state) {}
    ~StateScope() { g_state = saved_; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    JsonState saved_;
};

// A container on the cycle guard for the scope; nothing when it is there already.
class CycleScope {
public:
    explicit CycleScope(const void* p) : p_(PtrRegistry_AddIfAbsent(p) ? p : nullptr) {}
    ~CycleScope() {
        if (p_) PtrRegistry_Remove(p_);
    }
    bool entered() const { return p_ != nullptr; }
    CycleScope(const CycleScope&) = delete;
    CycleScope& operator=(const CycleScope&) = delete;

private:
    const void* p_;
};

bool IsCallable(const RValue* v) { return v && Value_IsCallable(v); }

// Calls the filter with (key, copy of value) and replaces value by its answer.
void ApplyFilter(const RValue* filter, const char* key, RValue* value) {
    if (!IsCallable(filter) || !g_ObjectServices.callMethodBoundSelf) return;
    RValue args[2];
    RValue_InitUnset(&args[0]);
    RValue_SetStringCopy(&args[0], key ? key : "");
    args[1].kind = KIND_UNDEFINED;
    RValue_Assign(&args[1], value);
    RValue result;
    result.kind = KIND_UNDEFINED;
    result.i64 = 0;
    struct Release {
        RValue* a;
        ~Release() {
            RValue_Release(&a[0]);
            RValue_Release(&a[1]);
        }
    } release{args};
    g_ObjectServices.callMethodBoundSelf(GC_GetGlobalObject(), &result, filter, 2, args);
    RValue_Release(value);
    *value = result;
}

// ---- values to JSON text --------------------------------------------------------------------------
//
// Values are printed straight, with no tree between: the text is json-c's for
// the same values (JSON_C_TO_STRING_PLAIN or _PRETTY), which the parser side
// reads and older saves hold: reals as "%.17g" with ".0" added when that
// shows neither a point nor an exponent; "\/" for a slash and \u00xx for the
// other control characters; pretty text indents by two spaces, puts no space
// after a colon and closes an empty container on its own line.

std::string RefText(int64_t payload) {
    const int32_t type = RefValue_Type(payload), index = RefValue_Index(payload);
    std::string text = "@ref ";
    text += RefType_GetName(type);
    const int32_t group = int32_t(uint32_t(type) >> 24);
    if (group == REFTYPE_GROUP_ASSET) {
        const char* name = Asset_GetName(index, type & 0xFFFFFF);
        text += '(';
        text += name && std::strcmp(name, "<undefined>") != 0 ? name : "-1";
        text += ')';
    } else if (group == REFTYPE_GROUP_DS || group == REFTYPE_GROUP_RUNTIME || group == REFTYPE_GROUP_HANDLE) {
        text += '(' + std::to_string(index) + ')';
    }
    return text;
}

// The index a marked ds value names.
int32_t MarkedIndex(const RValue* v) {
    RValue plain = *v;
    plain.kind &= ~DS_MARKS;
    if (RValue_GetKind(&plain) == KIND_REF) return RefValue_Index(plain.i64);
    return RValue_ToInt32(&plain);
}

CDS_List* ListAt(int32_t index) {
    const DsIdTable* t = Ds_Table(DS_KIND_LIST);
    return index >= 0 && index < t->length ? static_cast<CDS_List*>(t->slots[index]) : nullptr;
}
CDS_Map* MapAt(int32_t index) {
    const DsIdTable* t = Ds_Table(DS_KIND_MAP);
    return index >= 0 && index < t->length ? static_cast<CDS_Map*>(t->slots[index]) : nullptr;
}

// The text being printed: grown by the memory manager without zeroing (a
// std::string's storage comes zeroed through operator new, and a text of
// megabytes was grown and zeroed many times over).
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer() { KV_FREE(data_); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void push_back(char c) {
        if (size_ == capacity_) Grow(1);
        data_[size_++] = c;
    }
    void append(const char* s, size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        std::memcpy(data_ + size_, s, n);
        size_ += n;
    }
    void append(const char* s) { append(s, std::strlen(s)); }
    void append(const char* first, const char* last) { append(first, size_t(last - first)); }
    void append(size_t n, char c) {
        if (capacity_ - size_ < n) Grow(n);
        std::memset(data_ + size_, c, n);
        size_ += n;
    }
    void append(const TextBuffer& t) { append(t.data_, t.size_); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    // Gives the storage back.
    void Release() {
        KV_FREE(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    const char* data() const { return data_ ? data_ : ""; }
    // Shortens the text to n bytes.
    void resize(size_t n) { size_ = std::min(size_, n); }
    std::string str() const { return std::string(data(), size_); }

private:
    void Grow(size_t n) {
        const size_t wanted = std::max(size_ + n, std::max<size_t>(capacity_ * 2, 256));
        char* grown = static_cast<char*>(KV_REALLOC(data_, wanted, false));
        if (!grown) throw std::bad_alloc();
        data_ = grown;
        capacity_ = wanted;
    }

    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

class Printer {
public:
    Printer(TextBuffer* out, bool pretty) : out_(out), pretty_(pretty) {}

    // The value (after the filter, with `key` as its key, when one is set).
    void Value(const char* key, const RValue* given, int32_t depth, int32_t level) {
        if (depth >= kJsonMaxDepth) {
            memberTooDeep_ = true;  // the container holding it prints null
            return;
        }
        if (!g_state.stringifyFilter) return Convert(*given, depth, level);
        // The filter sees a copy and its answer replaces the value.
        RValue value;
        value.kind = KIND_UNDEFINED;
        RValue_Assign(&value, given);
        const RValueReleaser release{&value};
        ApplyFilter(g_state.stringifyFilter, key, &value);
        Convert(value, depth, level);
    }

    // A ds map's members; the map is on the cycle guard.
    void Map(const CDS_Map* map, int32_t depth, int32_t level) {
        // Keys that print alike make one member: in the first one's place,
        // with the last one's value.
        std::vector<std::pair<std::string, std::unique_ptr<TextBuffer>>> members;
        std::unordered_map<std::string, size_t> at;
        map->ForEach([&](const DsMapEntry& e) {
            std::string name;
            if (RValue_GetKind(&e.key) == KIND_STRING) {
                name = RValue_StringText(&e.key);
            } else {
                TextBlock text;
                g_state.printRanCode = true;
                RValue_AppendText(&text.pos, &text.start, &text.capacity, &e.key);
                name = text.text();
            }
            auto value = std::make_unique<TextBuffer>();
            Printer member(value.get(), pretty_);
            member.Value(name.c_str(), &e.value, depth + 1, level + 1);
            memberTooDeep_ = memberTooDeep_ || member.memberTooDeep_;
            const auto [it, fresh] = at.emplace(name, members.size());
            if (fresh) members.emplace_back(std::move(name), std::move(value));
            else members[it->second].second = std::move(value);
        });
        Open('{');
        for (size_t i = 0; i < members.size(); ++i) {
            Next(i == 0, level + 1);
            Text(members[i].first.data(), members[i].first.size());
            out_->push_back(':');
            out_->append(*members[i].second);
        }
        Close('}', !members.empty(), level);
    }

private:
    void Null() { out_->append("null"); }
    void Open(char c) {
        out_->push_back(c);
        if (pretty_) out_->push_back('\n');
    }
    // Before a member: the comma after the one before, then the indent.
    void Next(bool first, int32_t level) {
        if (!first) {
            out_->push_back(',');
            if (pretty_) out_->push_back('\n');
        }
        if (pretty_) out_->append(size_t(level) * 2, ' ');
    }
    void Close(char c, bool any, int32_t level) {
        if (pretty_) {
            if (any) out_->push_back('\n');
            out_->append(size_t(level) * 2, ' ');
        }
        out_->push_back(c);
    }

    void Text(const char* s, size_t n) {
        static const char kHex[] = "0123456789abcdef";
        out_->push_back('"');
        size_t plain = 0;  // start of the run not yet copied
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
            out_->append(s + plain, i - plain);
            plain = i + 1;
            switch (c) {
                case '"': out_->append("\\\""); break;
                case '\\': out_->append("\\\\"); break;
                case '/': out_->append("\\/"); break;
                case '\b': out_->append("\\b"); break;
                case '\f': out_->append("\\f"); break;
                case '\n': out_->append("\\n"); break;
                case '\r': out_->append("\\r"); break;
                case '\t': out_->append("\\t"); break;
                default: {
                    const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    out_->append(u, 6);
                }
            }
        }
        out_->append(s + plain, n - plain);
        out_->push_back('"');
    }
    void Text(const char* s) { Text(s, std::strlen(s)); }

    void Real(double d) {
        if (std::isnan(d)) return Text("@@nan$$");
        if (std::isinf(d)) return Text(d > 0 ? "@@infinity$$" : "@@-infinity$$");
        if (ShortReal(d)) return;
        char buffer[40];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
        out_->append(buffer, r.ptr);
        if (!std::memchr(buffer, '.', size_t(r.ptr - buffer)) && !std::memchr(buffer, 'e', size_t(r.ptr - buffer)))
            out_->append(".0");
    }
    // A real whose exact decimal form has at most 17 digits and no
    // exponent under "%.17g" (whole numbers below 1e17, halves, quarters and
    // the like), written from that form: the same text without the general
    // conversion's cost. False, nothing written, for any other real.
    bool ShortReal(double d) {
        if (d == 0 || std::fabs(d) >= 1e17 || std::fabs(d) < 1e-4) return false;
        // |d| = mantissa / 2^shift with an odd mantissa (d is normal here).
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
        int shift = 1075 - int((bits >> 52) & 0x7FF);
        const int zeros = std::countr_zero(mantissa);
        mantissa >>= zeros;
        shift -= zeros;
        char digits[24];
        char* end = digits + sizeof digits;
        char* first = end;
        if (shift <= 0) {
            // Whole: below 1e17, so at most 17 digits, then ".0" as json-c adds it.
            uint64_t n = mantissa << -shift;
            do *--first = char('0' + n % 10);
            while (n /= 10);
            if (d < 0) out_->push_back('-');
            out_->append(first, size_t(end - first));
            out_->append(".0");
            return true;
        }
        // mantissa / 2^shift = mantissa * 5^shift / 10^shift, exactly.
        if (shift > 40) return false;
        // Below 1e17 before each step (the mantissa is below 2^53), so below
        // 5e17 after it: 64 bits hold it, and its digits need no wide division.
        uint64_t n = mantissa;
        for (int i = 0; i < shift; ++i) {
            n *= 5;
            if (n >= 100000000000000000ull) return false;  // more than 17 digits
        }
        do *--first = char('0' + n % 10);
        while (n /= 10);
        const int count = int(end - first);
        if (d < 0) out_->push_back('-');
        if (count <= shift) {
            out_->append("0.");
            out_->append(size_t(shift - count), '0');
            out_->append(first, size_t(count));
        } else {
            out_->append(first, size_t(count - shift));
            out_->push_back('.');
            out_->append(first + (count - shift), size_t(shift));
        }
        return true;
    }
    void Integer(int64_t n) {
        char buffer[24];
        out_->append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
    }
    void Int64(int64_t n) {
        if (n >= -2147483646 && n <= 2147483646) return Integer(n);
        const double d = double(n);
        // 2^63 itself is out of range, so the round trip is tested below it.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == n) return Real(d);
        char text[48];
        std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(n));
        Text(text);
    }

    // An element: its index becomes the key text only when a filter reads it.
    void Element(int32_t index, const RValue* value, int32_t depth, int32_t level) {
        if (!g_state.stringifyFilter) return Value(nullptr, value, depth, level);
        const std::string key = std::to_string(index);
        Value(key.c_str(), value, depth, level);
    }

    void List(CDS_List* list, int32_t depth, int32_t level) {
        Open('[');
        const int32_t n = list->Size();
        for (int32_t i = 0; i < n; ++i) {
            Next(i == 0, level + 1);
            Element(i, list->At(i), depth + 1, level + 1);
        }
        Close(']', n > 0, level);
    }

    // The struct's own variables in storage order, then its prototypes'; unset
    // ones and methods skipped, a name already printed kept.
    void Struct(ZZObjectBase* object, int32_t depth, int32_t level) {
        Open('{');
        bool any = false;
        // Names are gathered only when a prototype may print one (a filter
        // may give it one meanwhile); the shared struct prototype holds
        // methods alone.
        const bool merge = object->prototype && (g_state.stringifyFilter || PrototypePrints(object->prototype));
        // While no script code runs, nothing changes the maps: prototypes that
        // print nothing are not walked, and a walk ends at its map's last entry.
        const auto still = [] { return !g_state.stringifyFilter && !g_state.printRanCode; };
        std::unordered_set<std::string> names;
        for (ZZObjectBase* o = object; o; o = merge || !still() ? o->prototype : nullptr) {
            // An object's own names differ; only a prototype's may repeat one.
            const bool own = o == object;
            const VarMap* map = o->varMap;
            int32_t left = map ? map->count : 0;
            for (int32_t i = 0; map && i < map->capacity && (left > 0 || !still()); ++i) {
                const VarMapEntry& e = map->entries[i];
                left -= e.hash != 0;
                if (!Prints(e)) continue;
                const char* name = Variable_GetName(e.id);
                if (merge && !names.emplace(name ? name : "").second && !own) continue;
                Next(!any, level + 1);
                any = true;
                Text(name ? name : "");
                out_->push_back(':');
                Value(name, e.cell, depth + 1, level + 1);
            }
        }
        Close('}', any, level);
    }

    static bool Prints(const VarMapEntry& e) {
        if (e.hash == 0 || e.id == JS_HIDDEN_VARIABLE_ID) return false;
        const uint32_t kind = RValue_GetKind(e.cell);
        return kind != KIND_UNSET && !(kind == KIND_OBJECT && ZZObjectBase::IsMethod(e.cell->obj));
    }
    // Whether the prototype chain from `prototype` holds a member that
    // prints; the last chain's answer is kept, as nothing changes it while no
    // filter runs.
    bool PrototypePrints(const ZZObjectBase* prototype) {
        if (prototype == lastPrototype_) return lastPrototypePrints_;
        bool prints = false;
        for (const ZZObjectBase* o = prototype; o && !prints; o = o->prototype)
            for (int32_t i = 0; o->varMap && i < o->varMap->capacity && !prints; ++i)
                prints = Prints(o->varMap->entries[i]);
        lastPrototype_ = prototype;
        lastPrototypePrints_ = prints;
        return prints;
    }

    // A value `depth` containers down. Values nest at most kJsonMaxDepth
    // levels, the root being the first, as the parser counts them: a
    // container whose members would lie deeper prints null instead (an empty
    // one prints itself), so every text printed parses back.
    void Convert(const RValue& value, int32_t depth, int32_t level) {
        if (depth + 1 < kJsonMaxDepth || !IsContainer(value)) return ConvertAny(value, depth, level);
        const size_t start = out_->size();
        ConvertAny(value, depth, level);
        if (!memberTooDeep_) return;
        memberTooDeep_ = false;
        out_->resize(start);
        Null();
    }

    void ConvertAny(const RValue& value, int32_t depth, int32_t level) {
        if (value.kind & DS_MARK_MAP) {
            CDS_Map* map = MapAt(MarkedIndex(&value));
            CycleScope cycle(map);
            return map && cycle.entered() ? Map(map, depth, level) : Null();
        }
        if (value.kind & DS_MARK_LIST) {
            CDS_List* list = ListAt(MarkedIndex(&value));
            CycleScope cycle(list);
            return list && cycle.entered() ? List(list, depth, level) : Null();
        }
        switch (RValue_GetKind(&value)) {
            case KIND_REAL: return Real(value.real);
            case KIND_STRING:
                return Text(RValue_StringText(&value), value.str ? size_t(RefString_Length(value.str)) : 0);
            case KIND_ARRAY: {
                ArrayRecord* record = value.arr;
                CycleScope cycle(record);
                if (!record || !cycle.entered()) return Null();
                Open('[');
                // The filter may resize the array: each element is read when its turn comes.
                int32_t i = 0;
                for (; i < record->length; ++i) {
                    for (int32_t stage = 0; stage < kAheadStages; ++stage)
                        if (const int32_t at = i + kAheadStep * (kAheadStages - stage); at < record->length)
                            LoadAhead(record->elements[at], stage);
                    Next(i == 0, level + 1);
                    Element(i, &record->elements[i], depth + 1, level + 1);
                }
                return Close(']', i > 0, level);
            }
            case KIND_PTR: {
                if (!value.ptr) return Null();
                char text[32];
                std::snprintf(text, sizeof text, "%p", value.ptr);
                return Text(text);
            }
            case KIND_OBJECT: {
                CycleScope cycle(value.obj);
                if (!value.obj || !cycle.entered()) return Null();
                GC_PushRoot(value.obj);
                struct Pop {
                    ~Pop() { GC_PopRoots(1); }
                } pop;
                return Struct(value.obj, depth, level);
            }
            case KIND_INT32: return Integer(value.i32);
            case KIND_INT64: return Int64(value.i64);
            case KIND_BOOL: return out_->append(value.real != 0 ? "true" : "false"), void();
            case KIND_REF: return Text(RefText(value.i64).c_str());
            default: return Null();
        }
    }

    // The walk's slowest reads are a struct element's chain to its members:
    // the object, its map and the map's entries, each found through the one
    // before. While an array prints, the elements after it are brought in a
    // link at a time: the element kAheadStep * (kAheadStages - stage) on has
    // its link `stage` loaded, whose address the element before it in the
    // chain (kAheadStep on) had loaded. Inline: out of line, the compiler
    // takes a function of loads and prefetches for one without effects and
    // drops its calls.
    static constexpr int32_t kAheadStages = 3, kAheadStep = 2;
    [[gnu::always_inline]] static void LoadAhead(const RValue& v, int32_t stage) {
        if (RValue_GetKind(&v) != KIND_OBJECT || !v.obj) return;
        const ZZObjectBase* o = v.obj;
        if (stage == 0) return __builtin_prefetch(o);
        const VarMap* map = o->varMap;
        if (!map) return;
        if (stage == 1) return __builtin_prefetch(map);
        // The first four lines of entries: a struct's first 16 members.
        const char* entries = reinterpret_cast<const char*>(map->entries);
        const int32_t lines = std::min(map->capacity, 16) / 4;
        for (int32_t k = 0; k < lines; ++k) __builtin_prefetch(entries + 64 * k);
    }

    static bool IsContainer(const RValue& value) {
        const uint32_t kind = RValue_GetKind(&value);
        return (value.kind & DS_MARKS) || kind == KIND_ARRAY || kind == KIND_OBJECT;
    }

    TextBuffer* out_;
    bool pretty_;
    const ZZObjectBase* lastPrototype_ = nullptr;
    bool lastPrototypePrints_ = false;
    bool memberTooDeep_ = false;
};

void Print(TextBuffer* text, const RValue* value, bool pretty) { Printer(text, pretty).Value(nullptr, value, 0, 0); }

// A text buffer for one print: the main thread's spare, whose pages stay
// mapped from one print to the next, unless a print under way holds it (a
// filter printing again), then one of its own. A spare grown past
// kKeptTextBytes is given back after the print.
class PrintBuffer {
public:
    PrintBuffer() : text_(Spare().inUse ? &own_ : &Spare().text) {
        if (text_ != &own_) Spare().inUse = true;
        text_->clear();
    }
    ~PrintBuffer() {
        if (text_ == &own_) return;
        if (text_->capacity() > kKeptTextBytes) text_->Release();
        Spare().inUse = false;
    }
    PrintBuffer(const PrintBuffer&) = delete;
    PrintBuffer& operator=(const PrintBuffer&) = delete;
    TextBuffer* get() { return text_; }

private:
    static constexpr size_t kKeptTextBytes = size_t(4) << 20;
    struct SpareText {
        TextBuffer text;
        bool inUse = false;
    };
    // Made once and never destroyed: no print runs after exit begins.
    static SpareText& Spare() {
        static SpareText* spare = new SpareText();
        return *spare;
    }
    TextBuffer own_;
    TextBuffer* text_;
};

// ---- JSON to values ----------------------------------------------------------------------------

void ParseRefString(RValue* out, const char* text) {
    out->kind = KIND_UNDEFINED;
    const char* name = text + 5;
    const char* open = std::strchr(name, '(');
    if (!open) return;
    const std::string typeName(name, size_t(open - name));
    const char* close = std::strchr(open + 1, ')');
    const std::string inside(open + 1, close ? size_t(close - open - 1) : std::strlen(open + 1));
    const int32_t type = RefType_FromName(typeName.c_str());
    if (type < 0) return;
    const int32_t group = int32_t(uint32_t(type) >> 24);
    if (group == REFTYPE_GROUP_ASSET) {
        const int32_t index = Asset_FindByName(inside.c_str(), type & 0xFFFFFF);
        RValue_InitRef(out, type, index >= 0 && Ref_IsValid(type, index) ? index : -1);
    } else if (group == REFTYPE_GROUP_DS || group == REFTYPE_GROUP_RUNTIME || group == REFTYPE_GROUP_HANDLE) {
        const int32_t index = int32_t(std::strtol(inside.c_str(), nullptr, 10));
        if (Ref_IsValid(type, index))
            RValue_InitRef(out, type, index);
        else
            RValue_InitRef(out, type, type == REFTYPE_INSTANCE ? -4 : -1);
    }
}

// A JSON string as a value: the special encodings decoded unless kept.
void StringToValue(RValue* out, const char* text, int32_t length, bool decode) {
    if (decode && text[0] == '@') {
        if (std::strncmp(text, "@ref ", 5) == 0) {
            ParseRefString(out, text);
            return;
        }
        if (std::strncmp(text, "@i64@", 5) == 0 && length > 10 && std::strcmp(text + length - 5, "$i64$") == 0) {
            unsigned long long bits = 0;
            if (std::sscanf(text, "@i64@%llx", &bits) == 1) {
                RValue_InitInt64(out, int64_t(bits));
                return;
            }
        }
        if (std::strcmp(text, "@@nan$$") == 0) return RValue_InitReal(out, NAN);
        if (std::strcmp(text, "@@infinity$$") == 0) return RValue_InitReal(out, INFINITY);
        if (std::strcmp(text, "@@-infinity$$") == 0) return RValue_InitReal(out, -INFINITY);
    }
    out->kind = KIND_UNDEFINED;
    RValue_SetStringCopy(out, text);
}

void IntegerToValue(RValue* out, int64_t n) {
    if (n >= -2147483647 && n <= 2147483647)
        RValue_InitReal(out, double(n));
    else
        RValue_InitInt64(out, n);
}

// Fills out (holding nothing counted) from the JSON node, members first.
void ToValue(const char* key, json_object* node, RValue* out) {
    out->i64 = 0;
    out->flags = 0;
    out->kind = KIND_UNDEFINED;
    switch (json_object_get_type(node)) {
        case json_type_null: break;
        case json_type_boolean: RValue_InitBool(out, json_object_get_boolean(node)); break;
        case json_type_double: RValue_InitReal(out, json_object_get_double(node)); break;
        case json_type_int: IntegerToValue(out, json_object_get_int64(node)); break;
        case json_type_string:
            StringToValue(out, json_object_get_string(node), json_object_get_string_len(node),
                          !g_state.keepSpecialStrings);
            break;
        case json_type_object: {
            ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
            Struct_InitObjectPrototype(object);
            object->className = "___struct___";
            RValue_InitObject(out, object);
            GC_PushRoot(object);
            struct Pop {
                ~Pop() { GC_PopRoots(1); }
            } pop;
            json_object_object_foreach(node, name, member) {
                RValue v;
                ToValue(name, member, &v);
                object->AddRValueByName(name, &v);
                RValue_Release(&v);
            }
            break;
        }
        case json_type_array: {
            const int32_t n = int32_t(json_object_array_length(node));
            RValue_NewOwnedArray(out);
            // Rooted while its elements are made: a collection meanwhile keeps them.
            GC_PushRoot(out->arr->holder);
            struct Pop {
                ~Pop() { GC_PopRoots(1); }
            } pop;
            for (int32_t i = n - 1; i >= 0; --i) {
                const std::string k = std::to_string(i);
                RValue v;
                ToValue(k.c_str(), json_object_array_get_idx(node, size_t(i)), &v);
                Array_SetElement(out, &v, nullptr, i);
                RValue_Release(&v);
            }
            break;
        }
    }
    if (g_state.parseFilter) ApplyFilter(g_state.parseFilter, key, out);
}

// What the direct readers below share: white space, literals, numbers and
// strings, each taken only in the form json-c reads alike (false otherwise).
class JsonScanner {
protected:
    explicit JsonScanner(const char* text) : p_(text) {}

    void Space() {
        while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
    }
    bool Literal(const char* word, size_t n) {
        if (std::strncmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // A number as json-c reads it: with a point or an exponent a double,
    // else a whole number (a real unless outside int32). Declines what a
    // double or 18 digits cannot hold, and a number that runs into other text.
    bool Number(RValue* out) {
        const char* q = p_;
        const bool negative = *q == '-';
        if (negative) ++q;
        const char* digits = q;
        if (*q == '0') ++q;
        else if (Digit(*q))
            while (Digit(*q)) ++q;
        else return false;
        const char* wholeEnd = q;
        bool real = false;
        if (*q == '.') {
            real = true;
            if (!Digit(*++q)) return false;
            while (Digit(*q)) ++q;
        }
        if (*q == 'e' || *q == 'E') {
            real = true;
            if (*++q == '+' || *q == '-') ++q;
            if (!Digit(*q)) return false;
            while (Digit(*q)) ++q;
        }
        switch (*q) {
            case ',':
            case ']':
            case '}':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\0': break;
            default: return false;
        }
        if (real) {
            double d = 0;
            const auto r = std::from_chars(p_, q, d);
            if (r.ec != std::errc() || r.ptr != q) return false;
            RValue_InitReal(out, d);
        } else {
            if (wholeEnd - digits > 18) return false;
            int64_t n = 0;
            for (const char* c = digits; c < wholeEnd; ++c) n = n * 10 + (*c - '0');
            IntegerToValue(out, negative ? -n : n);
        }
        p_ = q;
        return true;
    }

    // The string after its opening quote, decoded into text_ (terminated).
    bool String() {
        text_.clear();
        const char* q = p_;
        for (;;) {
            const char* run = q;
            while (static_cast<unsigned char>(*q) >= 0x20 && *q != '"' && *q != '\\') ++q;
            text_.append(run, size_t(q - run));
            if (*q == '"') break;
            if (*q != '\\') return false;  // a control character or the end of the text
            switch (*++q) {
                case '"': text_ += '"'; break;
                case '\\': text_ += '\\'; break;
                case '/': text_ += '/'; break;
                case 'b': text_ += '\b'; break;
                case 'f': text_ += '\f'; break;
                case 'n': text_ += '\n'; break;
                case 'r': text_ += '\r'; break;
                case 't': text_ += '\t'; break;
                case 'u': {
                    uint32_t c = 0;
                    if (!Hex4(q + 1, &c)) return false;
                    q += 4;
                    if (c >= 0xDC00 && c <= 0xDFFF) return false;
                    if (c >= 0xD800 && c <= 0xDBFF) {
                        uint32_t low = 0;
                        if (q[1] != '\\' || q[2] != 'u' || !Hex4(q + 3, &low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        q += 6;
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Utf8(c);
                    break;
                }
                default: return false;
            }
            ++q;
        }
        p_ = q + 1;
        return true;
    }
    static bool Hex4(const char* s, uint32_t* out) {
        uint32_t c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s[i];
            c <<= 4;
            if (h >= '0' && h <= '9') c |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') c |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') c |= uint32_t(h - 'A' + 10);
            else return false;
        }
        *out = c;
        return true;
    }
    void Utf8(uint32_t c) {
        if (c < 0x80) {
            text_ += char(c);
        } else if (c < 0x800) {
            text_ += char(0xC0 | (c >> 6));
            text_ += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text_ += char(0xE0 | (c >> 12));
            text_ += char(0x80 | ((c >> 6) & 0x3F));
            text_ += char(0x80 | (c & 0x3F));
        } else {
            text_ += char(0xF0 | (c >> 18));
            text_ += char(0x80 | ((c >> 12) & 0x3F));
            text_ += char(0x80 | ((c >> 6) & 0x3F));
            text_ += char(0x80 | (c & 0x3F));
        }
    }

    const char* p_;
    std::string text_;  // the last string read
};

// Plain JSON read straight into values, for the parses no filter watches:
// json-c's tree in between costs more time and memory than the values
// themselves. The reader declines (false) whatever lies outside plain JSON or
// might read differently through json-c (comments, other literals and quotes,
// numbers a double or an int64 cannot take as json-c takes them, lone
// surrogates, raw control characters, nesting at the limit, text after the
// value, a member name no variable has yet); the caller then reads the text
// through json-c as before, which gives its values, its error messages and
// the new names' ids. A declined read has no effect.
class DirectReader : JsonScanner {
public:
    DirectReader(const char* text, bool decode) : JsonScanner(text), decode_(decode) {}

    // The whole text into out (made fresh here); false with out undefined.
    bool Document(RValue* out) {
        SetUndefined(out);
        Space();
        if (!Value(out, 0)) return Decline(out);
        Space();
        return *p_ == '\0' || Decline(out);
    }

private:
    static bool Decline(RValue* out) {
        RValue_Release(out);
        SetUndefined(out);
        return false;
    }
    static void SetUndefined(RValue* v) {
        v->i64 = 0;
        v->flags = 0;
        v->kind = KIND_UNDEFINED;
    }
    // A value `depth` containers down into out (fresh); on false out may hold
    // a part-built container for the caller to release.
    bool Value(RValue* out, int32_t depth) {
        switch (*p_) {
            case '{': return Object(out, depth + 1);
            case '[': return Array(out, depth + 1);
            case '"':
                ++p_;
                if (!String()) return false;
                StringToValue(out, text_.data(), int32_t(text_.size()), decode_);
                return true;
            case 't': return Literal("true", 4) && (RValue_InitBool(out, true), true);
            case 'f': return Literal("false", 5) && (RValue_InitBool(out, false), true);
            case 'n': return Literal("null", 4);
            default: return Number(out);
        }
    }

    // Nesting past the limit is json-c's to refuse, with its message.
    bool Object(RValue* out, int32_t depth) {
        if (depth >= kJsonMaxDepth) return false;
        ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObjectPrototype(object);
        object->className = "___struct___";
        RValue_InitObject(out, object);
        ++p_;
        Space();
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (*p_ != '"') return false;
            ++p_;
            if (!String()) return false;
            // The name as a C string, as json-c hands it over. A name no
            // variable has yet declines: names get their ids in the order
            // the tree's conversion meets them (values before their names,
            // arrays from the end), which sets the order structs keep their
            // members in from then on.
            const int32_t id = Variable_FindId(text_.c_str());
            if (id < 0) return false;
            Space();
            if (*p_ != ':') return false;
            ++p_;
            Space();
            RValue v;
            SetUndefined(&v);
            if (!Value(&v, depth)) {
                RValue_Release(&v);
                return false;
            }
            Store(object, id, &v);
            Space();
            if (*p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    // Moves v into the member: a counted value's reference passes to the
    // cell; a container goes through the store that tells the collector.
    static void Store(ZZObjectBase* object, int32_t id, RValue* v) {
        const uint32_t kind = RValue_GetKind(v);
        RValue* cell = id < 0 || kind == KIND_OBJECT || kind == KIND_ARRAY ? nullptr : object->FindOrAddVar(id);
        if (cell && RValue_GetKind(cell) == KIND_UNSET) {
            *cell = *v;
            cell->flags = VARIABLE_FLAGS_DEFAULT;
            return;
        }
        // A repeated name replaces the member's value in its place, as json-c does.
        object->AddRValue(id, v);
        RValue_Release(v);
    }

    bool Array(RValue* out, int32_t depth) {
        if (depth >= kJsonMaxDepth) return false;
        ArrayRecord* record = RValue_NewOwnedArray(out);
        ++p_;
        Space();
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (record->length >= kArrayMaxLength - 1) return false;
            RValue v;
            SetUndefined(&v);
            if (!Value(&v, depth)) {
                RValue_Release(&v);
                return false;
            }
            Append(record, &v);
            Space();
            if (*p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    // Moves v to the array's end, as Store does.
    static void Append(ArrayRecord* record, RValue* v) {
        const uint32_t kind = RValue_GetKind(v);
        if (kind == KIND_OBJECT || kind == KIND_ARRAY) {
            ArrayRecord_Append(record, v);
            RValue_Release(v);
            return;
        }
        if (record->length == record->capacity) Array_Lengthen(record, int64_t(record->length) + 1);
        else ++record->length;
        record->elements[record->length - 1] = *v;
    }

    bool decode_;
};

// Plain JSON whose top level is an object, read straight into a new ds map
// and the maps and lists inside it for json_decode: the same containers with
// the same ids (each reserved before its members are read, as the tree's
// conversion does) and the same values. Declines (-1) what DirectReader
// declines but for member names, which any text may be, and besides a top
// level other than an object, any text after it and a name repeated in one
// object (json-c keeps one member for it): what it made is destroyed again,
// which frees the ids for the caller's read through json-c.
class DsDirectReader : JsonScanner {
public:
    explicit DsDirectReader(const char* text) : JsonScanner(text) {}

    // The new map's index, or -1 with nothing made.
    int32_t Document() {
        Space();
        int32_t id = -1;
        if (*p_ != '{' || !Map(&id, 1)) return -1;
        Space();
        if (*p_ == '\0') return id;
        DsMap_DestroyIndex(id);
        return -1;
    }

private:
    // A value `depth` containers down into out; on false out is undefined
    // and nothing of the value is left.
    bool Value(RValue* out, int32_t depth) {
        out->i64 = 0;
        out->flags = 0;
        out->kind = KIND_UNDEFINED;
        int32_t id = -1;
        switch (*p_) {
            case '{':
                if (!Map(&id, depth + 1)) return false;
                RValue_InitReal(out, id);
                out->kind |= DS_MARK_MAP;
                return true;
            case '[':
                if (!List(&id, depth + 1)) return false;
                RValue_InitReal(out, id);
                out->kind |= DS_MARK_LIST;
                return true;
            case '"':
                ++p_;
                if (!String()) return false;
                StringToValue(out, text_.data(), int32_t(text_.size()), true);
                return true;
            case 't': return Literal("true", 4) && (RValue_InitReal(out, 1), true);
            case 'f': return Literal("false", 5) && (RValue_InitReal(out, 0), true);
            case 'n': return Literal("null", 4);
            default: return Number(out);
        }
    }

    bool Map(int32_t* id, int32_t depth) {
        if (depth >= kJsonMaxDepth) return false;
        CDS_Map* map = new CDS_Map();
        *id = DsMap_ReserveId(map);
        if (Members(map, depth)) return true;
        DsMap_DestroyIndex(*id);
        return false;
    }
    bool Members(CDS_Map* map, int32_t depth) {
        ++p_;
        Space();
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (*p_ != '"') return false;
            ++p_;
            if (!String()) return false;
            // The name as a C string, as json-c hands it over.
            RValue key;
            key.flags = 0;
            key.kind = KIND_UNDEFINED;
            RValue_SetStringCopy(&key, text_.c_str());
            const RValueReleaser releaseKey{&key};
            if (map->Exists(&key)) return false;
            Space();
            if (*p_ != ':') return false;
            ++p_;
            Space();
            RValue v;
            if (!Value(&v, depth)) return false;
            map->AddUnchecked(&key, &v);
            // A marked id is the map's now; only counted payloads are let go.
            if (!(v.kind & DS_MARKS)) RValue_Release(&v);
            Space();
            if (*p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool List(int32_t* id, int32_t depth) {
        if (depth >= kJsonMaxDepth) return false;
        CDS_List* list = new CDS_List();
        *id = DsList_ReserveId(list);
        if (Elements(list, depth)) return true;
        DsList_DestroyIndex(*id);
        return false;
    }
    bool Elements(CDS_List* list, int32_t depth) {
        ++p_;
        Space();
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            RValue v;
            if (!Value(&v, depth)) return false;
            list->Add(&v);
            if (!(v.kind & DS_MARKS)) RValue_Release(&v);
            Space();
            if (*p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }
};

// Parses the whole text; with checkTrailing, text after the value other than
// white space is an error unless the game allows it.
JsonPtr Tokenise(const char* text, bool checkTrailing, std::string* message) {
    json_tokener* tok = json_tokener_new_ex(kJsonMaxDepth);
    if (!tok) {
        if (message) *message = "out of memory";
        return nullptr;
    }
    // The terminator ends a number at the end of the text.
    const size_t length = std::strlen(text);
    JsonPtr tree(json_tokener_parse_ex(tok, text, int(length + 1)));
    const json_tokener_error error = json_tokener_get_error(tok);
    const size_t end = json_tokener_get_parse_end(tok);
    json_tokener_free(tok);
    if (error != json_tokener_success) {
        if (message) *message = json_tokener_error_desc(error == json_tokener_continue ? json_tokener_error_parse_eof : error);
        return nullptr;
    }
    if (checkTrailing && !(g_GameOptions.flags & OPTION_JSON_LENIENT)) {
        for (size_t i = end; i < length; ++i) {
            const char c = text[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                if (message) *message = "extra characters at the end of JSON";
                return nullptr;
            }
        }
    }
    if (message) message->clear();
    return tree;
}

// ---- JSON to ds containers -----------------------------------------------------------------------

int32_t ToNewDsMap(json_object* object);
int32_t ToNewDsList(json_object* array);

void ToDsValue(json_object* node, RValue* out) {
    out->i64 = 0;
    out->flags = 0;
    out->kind = KIND_UNDEFINED;
    switch (json_object_get_type(node)) {
        case json_type_null: break;
        case json_type_boolean: RValue_InitReal(out, json_object_get_boolean(node) ? 1 : 0); break;
        case json_type_double: RValue_InitReal(out, json_object_get_double(node)); break;
        case json_type_int: IntegerToValue(out, json_object_get_int64(node)); break;
        case json_type_string:
            StringToValue(out, json_object_get_string(node), json_object_get_string_len(node), true);
            break;
        case json_type_object:
            RValue_InitReal(out, ToNewDsMap(node));
            out->kind |= DS_MARK_MAP;
            break;
        case json_type_array:
            RValue_InitReal(out, ToNewDsList(node));
            out->kind |= DS_MARK_LIST;
            break;
    }
}

void FillDsMap(json_object* object, CDS_Map* map) {
    json_object_object_foreach(object, name, member) {
        RValue key, v;
        key.flags = 0;
        key.kind = KIND_UNDEFINED;
        RValue_SetStringCopy(&key, name);
        ToDsValue(member, &v);
        map->Add(&key, &v);
        RValue_Release(&key);
        // A marked id is the map's now; only counted payloads are let go.
        if (!(v.kind & DS_MARKS)) RValue_Release(&v);
    }
}

void FillDsList(json_object* array, CDS_List* list) {
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        RValue v;
        ToDsValue(json_object_array_get_idx(array, i), &v);
        list->Add(&v);
        if (!(v.kind & DS_MARKS)) RValue_Release(&v);
    }
}

int32_t ToNewDsMap(json_object* object) {
    CDS_Map* map = new CDS_Map();
    const int32_t id = DsMap_ReserveId(map);
    FillDsMap(object, map);
    return id;
}

int32_t ToNewDsList(json_object* array) {
    CDS_List* list = new CDS_List();
    const int32_t id = DsList_ReserveId(list);
    FillDsList(array, list);
    return id;
}

// ---- builtins ------------------------------------------------------------------------------------

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    const bool pretty = argc > 1 && ZZGB(args, 1);
    Json_EncodeDsMap(ZZGI32(args, 0), &text, pretty);
    RValue_Release(&result);
    RValue_SetStringCopy(&result, text.c_str());
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    JsonPtr wrapper;
    if (RValue_GetKind(&args[0]) == KIND_STRING) {
        const char* text = RValue_StringText(&args[0]);
        if (const int32_t id = DsDirectReader(text).Document(); id >= 0) {
            RValue_Release(&result);
            RValue_InitRef(&result, REFTYPE_DS_MAP, id);
            return;
        }
        JsonPtr tree = Tokenise(text, false, nullptr);
        if (tree && json_object_get_type(tree.get()) == json_type_object) {
            wrapper = std::move(tree);
        } else {
            wrapper.reset(json_object_new_object());
            json_object_object_add(wrapper.get(), "default", tree ? tree.release() : json_object_new_string(text));
        }
    } else {
        wrapper.reset(json_object_new_object());
        json_object_object_add(wrapper.get(), "default", json_object_new_double(ZZGR(args, 0)));
    }
    const int32_t id = wrapper ? ToNewDsMap(wrapper.get()) : -1;
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_DS_MAP, id);
}

// A callable argument as a method value (a function id is wrapped); null otherwise.
const RValue* FilterArg(RValue* args, int32_t index, CInstance* self, CInstance* other) {
    if (RValue_GetKind(&args[index]) == KIND_UNDEFINED || !Value_IsCallable(&args[index])) return nullptr;
    return ZZGMethod(args, index, self, other);
}

void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("json_stringify expects a parameter");
        return;
    }
    StateScope state;
    const bool pretty = argc > 1 && ZZGB(args, 1);
    g_state.stringifyFilter = argc > 2 ? FilterArg(args, 2, self, other) : nullptr;
    g_state.printRanCode = false;
    PrintBuffer text;
    {
        DsMutexScope lock;
        Print(text.get(), &args[0], pretty);
    }
    text.get()->push_back('\0');
    RValue_Release(&result);
    RValue_SetStringCopy(&result, text.get()->data());
}

void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("json_parse : expects a string argument");
        return;
    }
    StateScope state;
    g_state.parseFilter = argc > 1 ? FilterArg(args, 1, self, other) : nullptr;
    g_state.keepSpecialStrings = argc > 2 && ZZGB(args, 2);
    RValue_Release(&result);
    result.kind = KIND_UNDEFINED;
    const char* text = RValue_StringText(&args[0]);
    if (!g_state.parseFilter) {
        RValue v;
        if (DirectReader(text, !g_state.keepSpecialStrings).Document(&v)) {
            result = v;
            return;
        }
    }
    std::string message;
    JsonPtr tree = Tokenise(text, true, &message);
    if (!message.empty()) {
        Error_Raise("JSON parse error : %s", message.c_str());
        return;
    }
    if (!tree) return;
    RValue v;
    ToValue("", tree.get(), &v);
    result = v;
}

}  // namespace

const BuiltinFunctionEntry kJsonBuiltins[4] = {
    {"json_encode", F_JsonEncode, -1},
    {"json_decode", F_JsonDecode, 1},
    {"json_stringify", F_JsonStringify, -1},
    {"json_parse", F_JsonParse, 1},
};

std::string Json_Stringify(const RValue* value, bool pretty) {
    KV_ASSERT(Thread_IsMain());
    StateScope state;
    g_state.stringifyFilter = nullptr;
    g_state.printRanCode = false;
    DsMutexScope lock;
    PrintBuffer text;
    Print(text.get(), value, pretty);
    return text.get()->str();
}

bool Json_ParseText(RValue* out, const char* text, std::string* message) {
    KV_ASSERT(Thread_IsMain());
    out->i64 = 0;
    out->flags = 0;
    out->kind = KIND_UNDEFINED;
    if (!text) return true;
    if (DirectReader(text, true).Document(out)) {
        if (message) message->clear();
        return true;
    }
    std::string reason;
    JsonPtr tree = Tokenise(text, true, &reason);
    if (!reason.empty()) {
        if (message) *message = reason;
        return false;
    }
    if (tree) {
        StateScope state;
        g_state.parseFilter = nullptr;
        g_state.keepSpecialStrings = false;
        ToValue("", tree.get(), out);
    }
    return true;
}

void Json_ToValue(json_object* tree, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    StateScope state;
    g_state.parseFilter = nullptr;
    g_state.keepSpecialStrings = false;
    ToValue("", tree, out);
}

bool Json_ReadsDirectly(const char* text) {
    KV_ASSERT(Thread_IsMain());
    RValue v;
    const bool direct = text && DirectReader(text, true).Document(&v);
    if (direct) RValue_Release(&v);
    return direct;
}

bool Json_EncodeDsMap(int32_t index, std::string* out, bool pretty) {
    KV_ASSERT(Thread_IsMain());
    StateScope state;
    g_state.stringifyFilter = nullptr;
    g_state.printRanCode = false;
    DsMutexScope lock;
    CDS_Map* map = MapAt(index);
    if (!map) return false;
    CycleScope cycle(map);
    PrintBuffer text;
    Printer(text.get(), pretty).Map(map, 0, 0);
    *out = text.get()->str();
    return true;
}

int32_t Json_DecodeDsMap(const char* text, int32_t index, bool direct) {
    KV_ASSERT(Thread_IsMain());
    if (!text) return -1;
    if (index < 0 && direct) {
        DsMutexScope lock;
        if (const int32_t id = DsDirectReader(text).Document(); id >= 0) return id;
    }
    JsonPtr tree = Tokenise(text, false, nullptr);
    if (!tree || json_object_get_type(tree.get()) != json_type_object) return -1;
    DsMutexScope lock;
    if (index < 0) return ToNewDsMap(tree.get());
    if (CDS_Map* map = MapAt(index)) FillDsMap(tree.get(), map);
    return -1;
}

bool Json_DecodesDirectly(const char* text) {
    KV_ASSERT(Thread_IsMain());
    DsMutexScope lock;
    const int32_t id = text ? DsDirectReader(text).Document() : -1;
    if (id >= 0) DsMap_DestroyIndex(id);
    return id >= 0;
}

void JsonFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    for (const BuiltinFunctionEntry& b : kJsonBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}
