#include "lib/plume/ini_reader.h"

#include <string>
#include <string_view>

#include "lib/plume/text_values.h"

namespace {

using plume::text::Held;

// The value's backslashes: a pair gives one backslash, one before any other
// character gives that character.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x01') {
            out += '\\';
        } else if (c != '\\') {
            out += c;
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        }
    }
    return out;
}

class IniReader {
public:
    IniReader(const uint8_t* data, int64_t size, bool tryReal) : d_(data), size_(size), tryReal_(tryReal) {}

    bool Run(int64_t start, int64_t count, RValue* out) {
        plume::text::NewStruct(root_.get());
        int64_t pos = start;
        for (int64_t n = 0; n < count; ++n) {
            if (pos >= size_ || pos < 0) return plume::text::FailReadOutside();
            if (!Step(d_[pos], pos)) return false;
            ++pos;
        }
        root_.MoveTo(out);
        return true;
    }

private:
    // The bytes [from, textEnd] as a buffer_string read gives them: cut at
    // a 0 byte, empty when the end lies before the start.
    std::string_view Text(int64_t from) const {
        if (from < 0 || textEnd_ < from) return {};
        const size_t n = size_t(textEnd_ + 1 - from);
        const std::string_view t(reinterpret_cast<const char*>(d_ + from), n);
        const size_t zero = t.find('\0');
        return zero == std::string_view::npos ? t : t.substr(0, zero);
    }

    bool Before(int64_t at, uint8_t c) const { return at > 0 && d_[at - 1] == c; }

    bool Step(uint8_t b, int64_t at) {
        if (inComment_) {
            if (b == 10 || b == 13) {
                inComment_ = false;
                skipWhitespace_ = true;
            }
            return true;
        }
        if (b == ';' && !inValue_) {
            inComment_ = true;
            return true;
        }
        if (skipWhitespace_ && b > 32) skipWhitespace_ = false;
        if (skipWhitespace_) return true;
        if (inValue_) {
            if (b == 0 || b == 10 || b == 13 || b == ';' || (valueQuoted_ && b == '"' && !Before(at, '\\')))
                return EndValue(b);
            if (valueStart_ < 0) {
                valueStart_ = at;
                if (b == '"') valueQuoted_ = true;
            }
            if (valueQuoted_ || b > 32) textEnd_ = at;
            if (!valueQuoted_ && b == ' ' && Before(at, '\\')) textEnd_ = at;
            if (b == '\\') valueHasEscape_ = true;
            return true;
        }
        if (b == '[') {
            inValue_ = false;
            keyAllowed_ = false;
            inSection_ = true;
            sectionStart_ = at + 1;
            return true;
        }
        if (inSection_) return b == ']' ? EndHeader(at) : true;
        if (keyAllowed_) {
            if (keyStart_ < 0) keyStart_ = at;
            if (b == '=') return EndKey(at);
            if (b > 32) textEnd_ = at;
        }
        return true;
    }

    bool EndHeader(int64_t at) {
        std::string_view name(reinterpret_cast<const char*>(d_ + sectionStart_), size_t(at - sectionStart_));
        name = name.substr(0, name.find('\0'));
        Held existing;
        plume::text::GetMember(*root_, name, existing.get());
        if (existing.IsUndefined()) {
            plume::text::NewStruct(existing.get());
            if (!plume::text::SetMemberNamed(*root_, name, *existing)) return false;
        }
        existing.MoveTo(section_.get());
        inSection_ = false;
        keyAllowed_ = true;
        keyStart_ = -1;
        skipWhitespace_ = true;
        return true;
    }

    bool EndKey(int64_t at) {
        // A key with no byte before its "=" has nothing of its own to read.
        key_ = keyStart_ < at ? std::string(Text(keyStart_)) : std::string();
        keyAllowed_ = false;
        skipWhitespace_ = true;
        inValue_ = true;
        valueStart_ = -1;
        return true;
    }

    bool EndValue(uint8_t b) {
        if (b == ';') inComment_ = true;
        if (valueQuoted_) ++valueStart_;
        // A value ended before its first byte (";" at once) is empty.
        std::string text(valueStart_ < 0 ? std::string_view() : Text(valueStart_));
        if (valueHasEscape_) text = Unescape(text);
        Held v;
        double x = 0;
        if (!valueQuoted_ && tryReal_ && plume::text::ParseReal(text, &x)) plume::text::SetReal(v.get(), x);
        else plume::text::SetText(v.get(), text);
        if (!plume::text::SetMemberNamed(*section_, key_, *v)) return false;
        inValue_ = false;
        keyAllowed_ = true;
        keyStart_ = -1;
        skipWhitespace_ = true;
        valueQuoted_ = false;
        return true;
    }

    const uint8_t* d_;
    int64_t size_;
    bool tryReal_;
    Held root_, section_;
    std::string key_;
    bool skipWhitespace_ = true, inComment_ = false, keyAllowed_ = false, inValue_ = false;
    bool valueQuoted_ = false, valueHasEscape_ = false, inSection_ = false;
    int64_t keyStart_ = -1, valueStart_ = 0, textEnd_ = -1, sectionStart_ = 0;
};

}  // namespace

bool PlumeIni_Read(const uint8_t* data, int64_t size, int64_t start, int64_t count, bool tryReal, RValue* out) {
    plume::text::SetUndefined(out);
    IniReader reader(data, size, tryReal);
    return reader.Run(start, count, out);
}
