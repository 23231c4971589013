#include "lib/plume/json_reader.h"

#include <string>
#include <vector>

#include "lib/plume/text_values.h"

namespace {

using plume::text::Held;

class JsonReader {
public:
    JsonReader(const uint8_t* data, int64_t size, int64_t start) : d_(data), size_(size), pos_(start) {
        plume::text::SetUndefined(&undefined_);
    }

    bool Run(RValue* out, int64_t* end) {
        const bool ok = Loop();
        *end = pos_;
        if (!ok) return false;
        if (!stack_.empty()) return plume::text::Fail("Plume:\nOne or more JSON objects/arrays not terminataed\n ");
        root_.MoveTo(out);
        return true;
    }

private:
    bool Loop() {
        while (pos_ < size_) {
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
                if (!StringByte(b)) return false;
            } else if (inValue_) {
                if (!TokenByte(b)) return false;
            } else if (!Structural(b)) {
                return false;
            }
        }
        return true;
    }

    const RValue& Current() const { return stack_.empty() ? undefined_ : stack_.back(); }

    // Stores a finished value where the flags say; a top-level value is dropped.
    bool Place(const RValue& v) {
        if (inStructValue_) return StoreMember(v);
        if (inArray_) return plume::text::Push(Current(), v);
        return true;
    }

    // The member `key` of the current container; the key is used up. With no
    // key the name is undefined, as the struct store takes it.
    bool StoreMember(const RValue& v) {
        const bool ok = hasKey_ ? plume::text::SetMemberNamed(Current(), key_, v) : plume::text::SetMember(Current(), undefined_, v);
        hasKey_ = false;
        return ok;
    }

    void Open(const RValue& c) {
        if (root_.IsUndefined()) RValue_Assign(root_.get(), &c);
        stack_.push_back(c);  // held by the tree under root
    }

    void Close() {
        expectingComma_ = true;
        if (!stack_.empty()) stack_.pop_back();
        if (stack_.empty()) return;  // the top level closed: the flags stay
        if (RValue_GetKind(&stack_.back()) == KIND_OBJECT) {
            expectingKey_ = true;
            inStructValue_ = false;
            inArray_ = false;
        } else {
            expectingKey_ = false;
            inStructValue_ = false;
            inArray_ = true;
        }
    }

    bool Structural(uint8_t b) {
        switch (b) {
            case ',':
                if (!expectingComma_) return plume::text::Fail("Plume:\nFound unexpected comma\n ");
                expectingComma_ = false;
                if (inStructValue_) {
                    expectingKey_ = true;
                    inStructValue_ = false;
                }
                return true;
            case ':':
                if (!expectingColon_) return plume::text::Fail("Plume:\nFound unexpected colon\n ");
                expectingColon_ = false;
                expectingKey_ = false;
                inStructValue_ = true;
                return true;
            case '"':
                if (expectingComma_) return plume::text::Fail("Plume:\nFound \", was expecting comma\n ");
                if (expectingColon_) return plume::text::Fail("Plume:\nFound \", was expecting colon\n ");
                chunkStart_ = pos_;
                inString_ = true;
                escaped_ = false;
                return true;
            case '[': {
                if (expectingComma_) return plume::text::Fail("Plume:\nFound [, was expecting comma\n ");
                if (expectingColon_) return plume::text::Fail("Plume:\nFound [, was expecting colon\n ");
                if (expectingKey_) return plume::text::Fail("Plume:\nCannot use an array as a struct key\n ");
                Held a;
                plume::text::NewArray(a.get());
                if (!Place(*a)) return false;
                Open(*a);
                expectingComma_ = false;
                expectingKey_ = false;
                inStructValue_ = false;
                inArray_ = true;
                return true;
            }
            case ']':
                if (!inArray_) return plume::text::Fail("Plume:\nFound unexpected ]\n ");
                Close();
                return true;
            case '{': {
                if (expectingComma_) return plume::text::Fail("Plume:\nFound {, was expecting comma\n ");
                if (expectingColon_) return plume::text::Fail("Plume:\nFound {, was expecting colon\n ");
                if (expectingKey_) return plume::text::Fail("Plume:\nCannot use a struct as a struct key\n ");
                Held s;
                plume::text::NewStruct(s.get());
                if (!Place(*s)) return false;
                Open(*s);
                expectingComma_ = false;
                inStructValue_ = false;
                inArray_ = false;
                expectingKey_ = true;
                return true;
            }
            case '}':
                if (expectingColon_) return plume::text::Fail("Plume:\nFound }, was expecting colon\n ");
                if (!expectingKey_ && !inStructValue_) return plume::text::Fail("Plume:\nFound unexpected }\n ");
                Close();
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
                if (b <= 32) return true;
                if (expectingComma_) return plume::text::Fail("Plume:\nWas expecting comma\n ");
                if (expectingColon_) return plume::text::Fail("Plume:\nWas expecting colon\n ");
                if (expectingKey_) return plume::text::Fail("Plume:\nStruct keys must be strings\n ");
                chunkStart_ = pos_ - 1;
                inValue_ = true;
                // The rest of the token in one go: it ends at a blank, a
                // separator, a closing bracket or a comment.
                while (pos_ < size_) {
                    const uint8_t c = d_[pos_];
                    if (c <= 32 || c == ',' || c == ']' || c == '}' || c == '/') break;
                    ++pos_;
                }
                return true;
        }
    }

    bool StringByte(uint8_t b) {
        if (b == '"') return EndString();
        if (b == '\\') return Escape();
        // The run up to the next quote, backslash or 0 belongs to the string.
        while (pos_ < size_) {
            const uint8_t c = d_[pos_];
            if (c == '"' || c == '\\' || c == 0) break;
            ++pos_;
        }
        return true;
    }

    bool EndString() {
        std::string_view text;
        if (!escaped_) {
            text = std::string_view(reinterpret_cast<const char*>(d_ + chunkStart_), size_t(pos_ - 1 - chunkStart_));
        } else {
            scratch_.append(reinterpret_cast<const char*>(d_ + chunkStart_), size_t(pos_ - 1 - chunkStart_));
            text = scratch_;
        }
        inString_ = false;
        escaped_ = false;
        if (expectingKey_) {
            key_.assign(text.substr(0, text.find('\0')));
            hasKey_ = true;
            expectingColon_ = true;
            return true;
        }
        if (inStructValue_ || inArray_) {
            Held v;
            plume::text::SetText(v.get(), text);
            expectingComma_ = true;
            return Place(*v);
        }
        return true;
    }

    bool Escape() {
        if (!escaped_) {
            escaped_ = true;
            scratch_.clear();
        }
        scratch_.append(reinterpret_cast<const char*>(d_ + chunkStart_), size_t(pos_ - 1 - chunkStart_));
        if (pos_ >= size_) return plume::text::FailReadOutside();
        const uint8_t e = d_[pos_++];
        switch (e) {
            case 'n': scratch_.push_back('\n'); break;
            case 'r': scratch_.push_back('\r'); break;
            case 't': scratch_.push_back('\t'); break;
            case 'u':
                if (!plume::text::DecodeUnicodeEscape(d_, size_, &pos_, &scratch_)) return false;
                break;
            default: {
                scratch_.push_back(char(e));
                const int more = plume::text::Utf8Continuations(e);
                if (pos_ + more > size_) return plume::text::FailReadOutside();
                scratch_.append(reinterpret_cast<const char*>(d_ + pos_), size_t(more));
                pos_ += more;
                break;
            }
        }
        chunkStart_ = pos_;
        return true;
    }

    bool TokenByte(uint8_t b) {
        bool pendingLine = false, pendingBlock = false;
        if (b == '/' && pos_ < size_) {
            pendingLine = d_[pos_] == '/';
            pendingBlock = d_[pos_] == '*';
        }
        if (!(b <= 32 || b == ',' || b == ']' || b == '}' || pendingLine || pendingBlock)) {
            // Still the token: run on to the next byte that may end it.
            while (pos_ < size_) {
                const uint8_t c = d_[pos_];
                if (c <= 32 || c == ',' || c == ']' || c == '}' || c == '/') break;
                ++pos_;
            }
            return true;
        }
        const std::string_view text(reinterpret_cast<const char*>(d_ + chunkStart_), size_t(pos_ - 1 - chunkStart_));
        Held v;
        if (text == "true") {
            plume::text::SetBool(v.get(), true);
        } else if (text == "false") {
            plume::text::SetBool(v.get(), false);
        } else if (text != "null") {
            double x = 0;
            if (!plume::text::ParseReal(text, &x)) {
                plume::text::Print(plume::text::RealErrorText(text).c_str());
                return plume::text::Fail(("Plume:\nCould not convert \"" + std::string(text) + "\" to numerical value\n ").c_str());
            }
            plume::text::SetReal(v.get(), x);
        }
        inValue_ = false;
        if (inStructValue_) {
            if (!StoreMember(*v)) return false;
        } else if (inArray_ && !plume::text::Push(Current(), *v)) {
            return false;
        }
        expectingComma_ = true;
        if (pendingLine) {
            inLineComment_ = true;
            ++pos_;
        } else if (pendingBlock) {
            inBlockComment_ = true;
            ++pos_;
        } else {
            --pos_;  // the ending byte is read again, as a structural byte
        }
        return true;
    }

    const uint8_t* d_;
    int64_t size_;
    int64_t pos_;
    RValue undefined_{};
    Held root_;
    std::string key_;
    bool hasKey_ = false;
    std::vector<RValue> stack_;  // borrowed: every open container hangs from root_
    std::string scratch_;        // a string with escapes, decoded
    int64_t chunkStart_ = 0;
    bool expectingComma_ = false, expectingColon_ = false, expectingKey_ = false, inStructValue_ = false;
    bool inArray_ = false, inString_ = false, escaped_ = false, inValue_ = false;
    bool inLineComment_ = false, inBlockComment_ = false;
};

}  // namespace

bool PlumeJson_Read(const uint8_t* data, int64_t size, int64_t start, RValue* out, int64_t* end) {
    plume::text::SetUndefined(out);
    JsonReader reader(data, size, start);
    return reader.Run(out, end);
}
