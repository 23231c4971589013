#include "lib/plume/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/plume/refs.h"
#include "runner/core/array.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/world/struct_functions.h"

namespace plume {

// ---- the value tree --------------------------------------------------------------------

WalkRoot::WalkRoot(const kvl::Value& value) : holder_(kvl::NewStruct()) {
    kvl::Field(holder_.AsObject(), v_value) = value;
    cell_ = holder_.AsObject()->FindSlot(v_value.id);
}

void CheckDepth(int32_t depth) {
    if (depth >= kMaxDepth)
        throw Failure{"Plume:\nValue nested deeper than " + std::to_string(kMaxDepth) +
                      " levels (a struct or array that holds itself?)\n "};
}

void Entries::FailChanged() { throw Failure{"Plume:\nA struct or array changed while it was written\n "}; }

RValue Entries::ReadAccessor(const RValue& cell, ZZObjectBase* self) {
    RValue_Release(&got_);
    got_.i64 = 0;
    got_.flags = 0;
    got_.kind = KIND_UNDEFINED;
    RValue_LoadOrGet(&got_, &cell, self, ARRAY_WHOLE_VALUE_INDEX);
    return got_;
}

VariableNames::Name VariableNames::Find(int32_t id) {
    const char* text = Struct_VariableName(id);
    const Name name{text, text ? uint32_t(std::strlen(text)) : 0};
    const uint32_t i = uint32_t(id) - uint32_t(VARIABLE_USER_BASE);
    // Ids count up from the user base as names are made: a table of them stays small.
    if (id >= VARIABLE_USER_BASE && i < (1u << 20)) {
        if (i >= known_.size()) known_.resize(size_t(i) + 1, Name{nullptr, kUnknown});
        known_[i] = name;
        table_ = known_.data();
        size_ = uint32_t(known_.size());
    }
    return name;
}

Members::Members(const RValue& s, bool sorted, VariableNames& names) : o_(s.obj), map_(s.obj->varMap) {
    if (!map_) return;
    count_ = map_->count;
    const int32_t capacity = map_->capacity;
    const VarMapEntry* entries = map_->entries;
    // At most a slot an entry.
    if (size_t(capacity) > std::size(few_)) {
        many_.resize(size_t(capacity));
        slots_ = many_.data();
    }
    Slot* slot = slots_;
    for (int32_t i = 0; i < capacity; ++i) {
        const VarMapEntry& e = entries[i];
        if (!Struct_EntryListed(e)) continue;
        const VariableNames::Name name = names.Get(e.id);
        if (name.text) *slot++ = Slot{name.text, name.length, e.id, i};
    }
    size_ = uint32_t(slot - slots_);
    if (sorted)
        std::sort(slots_, slots_ + size_, [](const Slot& a, const Slot& b) { return std::strcmp(a.name, b.name) < 0; });
}

// ---- texts -----------------------------------------------------------------------------

void AppendValueText(std::string* out, const RValue& v) {
    if (RValue_GetKind(&v) == KIND_REAL) {
        char text[NUMBER_DISPLAY_TEXT_SIZE];
        out->append(text, Number_ToDisplayText(text, v.real));
        return;
    }
    if (RValue_GetKind(&v) == KIND_STRING) {
        out->append(RValue_StringText(&v));
        return;
    }
    TextBlock block;
    RValue_AppendText(&block.pos, &block.start, &block.capacity, &v);
    if (block.start) out->append(block.start, size_t(block.pos - block.start));
}

void AppendNumber(std::string* out, const RValue& v, bool accurate) {
    // A real within the epsilon of its floor keeps `string`'s form.
    if (!accurate || !IsKind(v, KIND_REAL) ||
        Compare_Reals(std::floor(v.real), v.real, Math_GetEpsilon()) == COMPARE_EQUAL) {
        AppendValueText(out, v);
        return;
    }
    // string_format(v, 0, 10), then the trailing zeros and the point trimmed.
    char text[NUMBER_DISPLAY_TEXT_SIZE];
    int n = std::snprintf(text, sizeof text, "%*.*f", 11, 10, v.real);
    n = std::clamp(n, 0, int(sizeof text) - 1);
    int i = n;
    for (int k = 0; k < n && i > 0 && text[i - 1] == '0'; ++k) --i;
    if (i > 0 && text[i - 1] == '.') --i;
    out->append(text, size_t(i));
}

void AppendOtherText(std::string* out, const RValue& v) {
    if (IsNumeric(v)) AppendValueText(out, RealOf(v));
    else AppendValueText(out, v);
}

void AppendHex16(std::string* out, uint64_t bits) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
    out->append(text, 16);
}

void AppendEscaped(std::string* out, std::string_view text, bool controls) {
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c != '"' && c != '\\') continue;
        char escape[8];
        size_t n = 2;
        escape[0] = '\\';
        switch (c) {
            case '\\': escape[1] = '\\'; break;
            case '"': escape[1] = '"'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default:
                if (!controls) continue;
                n = size_t(std::snprintf(escape, sizeof escape, "\\u%04x", c));
                break;
        }
        out->append(text.data() + from, i - from).append(escape, n);
        from = i + 1;
    }
    out->append(text.data() + from, text.size() - from);
}

// ---- output ----------------------------------------------------------------------------

Out::Out(IBuffer* buffer)
    : b_(buffer), plain_(buffer->alignment == 1 && (buffer->type == BUFFER_GROW || buffer->type == BUFFER_FIXED)) {
    ++b_->refCount;
}

Out::~Out() { --b_->refCount; }

void Out::StringSlow(std::string_view text) {
    const std::string bytes(text);
    PutSlow(bytes.c_str(), uint32_t(text.size()) + 1, false);
}

void Out::Value(int32_t dataType, const RValue& v) {
    const int32_t code = b_->Write(dataType, &v, 0);
    if (code == BUFFER_OK) return;
    if (code == BUFFER_INVALID) FailRefusedValue(dataType, RValue_GetKind(&v));
    Refused(code, uint32_t(std::max(Buffer_SizeOfType(dataType), 1)));
}

void Out::PutSlow(const void* bytes, uint32_t n, bool oneByte) {
    IBuffer* b = b_;
    if (b->type == BUFFER_FAST) {
        // A fast buffer takes buffer_u8 alone, without alignment.
        if (!oneByte) Refused(BUFFER_NOT_ALLOWED, n);
        if (b->position >= b->size) Refused(BUFFER_NO_FIT, n);
        b->data[b->position++] = *static_cast<const uint8_t*>(bytes);
        if (b->position > b->usedSize) b->usedSize = b->position;
        return;
    }
    if (n == 0) {
        // Nothing to lose: only the alignment moves the position.
        b->AlignPosition();
        return;
    }
    const int32_t code = b->WriteValueBytes(bytes, n);
    if (code != BUFFER_OK) Refused(code, n);
}

void Out::Refused(int32_t code, uint32_t n) const { FailRefused(code, n, b_); }

void FailRefusedValue(int32_t dataType, uint32_t kind) {
    RValue shown;
    shown.i64 = 0;
    shown.flags = 0;
    shown.kind = kind;
    throw Failure{"Plume:\nbuffer_write refused a value of type \"" + std::string(RValue_KindName(&shown)) +
                  "\" for datatype " + std::to_string(dataType) + "\n "};
}

void FailRefused(int32_t code, uint32_t n, const IBuffer* b) {
    if (code == BUFFER_NOT_ALLOWED) throw Failure{"Plume:\nA fast buffer takes buffer_u8 writes only\n "};
    throw Failure{"Plume:\nA write of " + std::to_string(n) + " bytes at position " + std::to_string(b->position) +
                  " does not fit the buffer (size " + std::to_string(b->size) + ")\n "};
}

void ScriptOut::Write(int32_t dataType, const kvl::Value& v) const {
    const kvl::Value code = f_.Call(b_buffer_write, buffer_, dataType, v);
    if (code.AsInt() == BUFFER_OK) return;
    if (code.AsInt() == BUFFER_INVALID) FailRefusedValue(dataType, v.Kind());
    const uint32_t n = Buffer_SizeOfType(dataType) ? uint32_t(Buffer_SizeOfType(dataType))
                       : v.Text()                  ? uint32_t(std::strlen(v.Text())) + (dataType == BUFFER_STRING)
                                                   : 1;
    FailRefused(code.AsInt(), n, BufferOf(buffer_));
}

}  // namespace plume
