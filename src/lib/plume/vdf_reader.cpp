#include "lib/plume/vdf_reader.h"

#include <string>
#include <vector>

#include "lib/plume/text_values.h"

namespace {

using plume::text::Held;

class VdfReader {
public:
    VdfReader(const uint8_t* data, int64_t size, int64_t start, int64_t rangeEnd)
        : d_(data), size_(size), pos_(start), end_(rangeEnd) {}

    bool Run(RValue* out, int64_t* end) {
        plume::text::NewStruct(root_.get());
        stack_.push_back(*root_);
        const bool ok = Loop();
        *end = pos_;
        if (!ok) return false;
        if (stack_.size() > 1) return plume::text::Fail("Plume:\nOne or more VDF objects not terminataed\n ");
        root_.MoveTo(out);
        return true;
    }

private:
    bool Loop() {
        while (pos_ < end_) {
            if (pos_ >= size_ || pos_ < 0) return plume::text::FailReadOutside();
            const uint8_t b = d_[pos_++];
            if (b == 0) return true;
            if (inLineComment_) {
                if (b == 10 || b == 13) inLineComment_ = false;
            } else if (inBlockComment_) {
                if (b == '*') {
                    if (pos_ >= size_) return plume::text::FailReadOutside();
                    if (d_[pos_++] == '/') inBlockComment_ = false;
                }
            } else if (inString_) {
                if (b == '"') {
                    if (!EndString()) return false;
                } else if (b == '\\') {
                    if (!Escape()) return false;
                } else {
                    while (pos_ < end_ && pos_ < size_) {
                        const uint8_t c = d_[pos_];
                        if (c == '"' || c == '\\' || c == 0) break;
                        ++pos_;
                    }
                }
            } else if (!Structural(b)) {
                return false;
            }
        }
        return true;
    }

    bool Structural(uint8_t b) {
        switch (b) {
            case '"':
                // A value's string may not follow its key on a later line.
                if (lineAfterKey_) return plume::text::Fail("Plume:\nWas expecting a value, found a newline instead\n ");
                stringStart_ = pos_;
                inString_ = true;
                return true;
            case '{': {
                if (expectKey_) return plume::text::Fail("Plume:\nCannot use a struct as a struct key\n ");
                Held s;
                plume::text::NewStruct(s.get());
                if (!plume::text::SetMemberNamed(stack_.back(), key_, *s)) return false;
                stack_.push_back(*s);  // held by the tree under root_
                expectKey_ = true;
                lineAfterKey_ = false;
                return true;
            }
            case '}':
                if (stack_.size() <= 1) return plume::text::Fail("Plume:\nFound unexpected }\n ");
                stack_.pop_back();
                expectKey_ = true;  // a key waiting for its value is dropped
                lineAfterKey_ = false;
                return true;
            case '/':
                if (pos_ < size_ && d_[pos_] == '/') {
                    inLineComment_ = true;
                    ++pos_;
                } else if (pos_ < size_ && d_[pos_] == '*') {
                    inBlockComment_ = true;
                    ++pos_;
                }
                return true;
            default:
                if (b > 32) return plume::text::Fail("Plume:\nKeys and values must be strings\n ");
                // A block may open on a line of its own, as the writer and
                // every other VDF tool write it; a string value may not.
                if ((b == 10 || b == 13) && !expectKey_) lineAfterKey_ = true;
                return true;
        }
    }

    bool EndString() {
        std::string_view text;
        if (escaped_) {
            scratch_.append(reinterpret_cast<const char*>(d_ + stringStart_), size_t(pos_ - 1 - stringStart_));
            text = scratch_;
        } else {
            text = std::string_view(reinterpret_cast<const char*>(d_ + stringStart_), size_t(pos_ - 1 - stringStart_));
        }
        inString_ = false;
        escaped_ = false;
        if (expectKey_) {
            key_.assign(text.data(), text.size());
            key_.resize(key_.find('\0') == std::string::npos ? key_.size() : key_.find('\0'));
            expectKey_ = false;
            return true;
        }
        Held v;
        plume::text::SetText(v.get(), text);
        expectKey_ = true;
        return plume::text::SetMemberNamed(stack_.back(), key_, *v);
    }

    bool Escape() {
        if (!escaped_) {
            escaped_ = true;
            scratch_.clear();
        }
        scratch_.append(reinterpret_cast<const char*>(d_ + stringStart_), size_t(pos_ - 1 - stringStart_));
        if (pos_ >= size_) return plume::text::FailReadOutside();
        const uint8_t e = d_[pos_++];
        if (e == 'n') {
            scratch_.push_back('\n');
        } else if (e == 'r') {
            scratch_.push_back('\r');
        } else if (e == 't') {
            scratch_.push_back('\t');
        } else if (e == 'u') {
            if (!plume::text::DecodeUnicodeEscape(d_, size_, &pos_, &scratch_)) return false;
        } else {
            scratch_.push_back(char(e));
            const int more = plume::text::Utf8Continuations(e);
            if (pos_ + more > size_) return plume::text::FailReadOutside();
            scratch_.append(reinterpret_cast<const char*>(d_ + pos_), size_t(more));
            pos_ += more;
        }
        stringStart_ = pos_;
        return true;
    }

    const uint8_t* d_;
    int64_t size_, pos_, end_;
    Held root_;
    std::vector<RValue> stack_;  // borrowed: every open block hangs from root_
    std::string key_, scratch_;
    int64_t stringStart_ = 0;
    bool lineAfterKey_ = false;  // a line ended since the key whose value is expected
    bool expectKey_ = true, inString_ = false, escaped_ = false, inLineComment_ = false, inBlockComment_ = false;
};

}  // namespace

bool PlumeVdf_Read(const uint8_t* data, int64_t size, int64_t start, int64_t rangeEnd, RValue* out, int64_t* end) {
    plume::text::SetUndefined(out);
    VdfReader reader(data, size, start, rangeEnd);
    return reader.Run(out, end);
}
