#include "lib/plume/xml_reader.h"

#include <string>
#include <string_view>
#include <vector>

#include "lib/plume/text_values.h"

namespace {

using plume::text::Held;

void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text->find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(*text, at, hit - at);
        out.append(to);
    }
    if (at == 0) return;
    out.append(*text, at, std::string::npos);
    *text = std::move(out);
}

class XmlReader {
public:
    XmlReader(const uint8_t* data, int64_t size) : d_(data), size_(size) {
        plume::text::SetUndefined(&undefined_);
        type_ = plume::text::MemberId("type");
        children_ = plume::text::MemberId("children");
        attributes_ = plume::text::MemberId("attributes");
        text_ = plume::text::MemberId("text");
        prolog_ = plume::text::MemberId("prolog");
    }

    bool Run(int64_t start, int64_t count, RValue* out) {
        if (!NewNode("root", root_.get())) return false;
        stack_.push_back(*root_);
        current_ = *root_;
        pos_ = start;
        const int64_t stop = start + count;
        while (pos_ < stop) {
            if (pos_ >= size_ || pos_ < 0) return plume::text::FailReadOutside();
            if (!Step(d_[pos_++])) return false;
            // Runs of bytes that change nothing are passed in one go: text
            // outside tags up to '<' or a line end, a quoted value up to
            // '&' or '"'.
            const int64_t limit = stop < size_ ? stop : size_;
            if (!skipping_ && !inTag_) {
                while (pos_ < limit && d_[pos_] != '<' && d_[pos_] != 10 && d_[pos_] != 13) ++pos_;
            } else if (inQuotes_) {
                while (pos_ < limit && d_[pos_] != '&' && d_[pos_] != '"') ++pos_;
            }
        }
        root_.MoveTo(out);
        return true;
    }

private:
    // The token from `from` up to the byte just read, cut at a 0 byte.
    std::string_view Token(int64_t from) const {
        if (from < 0 || from > pos_ - 1) return {};
        std::string_view t(reinterpret_cast<const char*>(d_ + from), size_t(pos_ - 1 - from));
        return t.substr(0, t.find('\0'));
    }

    bool NewNode(std::string_view type, RValue* out) {
        plume::text::NewStruct(out);
        Held t;
        plume::text::SetText(t.get(), type);
        return plume::text::SetMemberById(*out, type_, "type", *t);
    }

    // Makes a node, stacks it as the innermost and makes it current; then
    // attaches it to parent as a child or as its instruction. Nodes live on
    // in the tree (the stack borrows them); a node whose parent is no struct
    // raises when it is attached.
    bool MakeNode(bool asInstruction) {
        Held node;
        if (!NewNode(asInstruction ? std::string_view("prolog") : std::string_view(name_), node.get())) return false;
        if (asInstruction) {
            if (!plume::text::SetMemberById(parent_, prolog_, "prolog", *node)) return false;
        } else {
            const RValue* children = plume::text::FindMemberById(parent_, children_);
            if (children && RValue_GetKind(children) == KIND_ARRAY) {
                if (!plume::text::Push(*children, *node)) return false;
            } else {
                Held list;
                plume::text::NewArray(list.get());
                if (!plume::text::SetMemberById(parent_, children_, "children", *list)) return false;
                if (!plume::text::Push(*list, *node)) return false;
            }
        }
        stack_.push_back(*node);
        current_ = *node;
        return true;
    }

    bool MakeTagNode() { return MakeNode(instruction_); }

    void TakeName() {
        name_.assign(Token(tagStart_));
        hasName_ = true;
    }

    bool StoreAttribute() {
        std::string value(Token(valueStart_));
        if (valueHasAmp_) {
            ReplaceAll(&value, "&lt;", "<");
            ReplaceAll(&value, "&gt;", ">");
            ReplaceAll(&value, "&amp;", "&");
            ReplaceAll(&value, "&apos;", "'");
            ReplaceAll(&value, "&quot;", "\"");
        }
        if (comment_ || attrName_.empty()) return true;  // a nameless attribute takes no value
        Held attributes;
        if (const RValue* found = plume::text::FindMemberById(current_, attributes_)) RValue_Assign(attributes.get(), found);
        if (RValue_GetKind(attributes.get()) != KIND_OBJECT) {
            plume::text::NewStruct(attributes.get());
            if (!plume::text::SetMemberById(current_, attributes_, "attributes", *attributes)) return false;
        }
        Held v;
        plume::text::SetText(v.get(), value);
        return plume::text::SetMemberNamed(*attributes, attrName_, *v);
    }

    void EndAttributeName() {
        inAttrName_ = true;
        attrNameStart_ = -1;
        nameDone_ = true;
        skipping_ = true;
    }

    bool InTag(uint8_t b) {
        const int64_t p = pos_;
        if (inAttrName_) {
            if (b == '/' || b == '?') {
                inAttrName_ = false;
                if (b == '/') closing_ = true;
            } else if (b == ' ' || b == '=') {
                attrName_.assign(Token(attrNameStart_));
                inAttrName_ = false;
                awaitingValue_ = true;
            } else if (attrNameStart_ < 0) {
                attrNameStart_ = p - 1;
            }
        } else if (awaitingValue_) {
            if (inQuotes_) {
                if (b == '&') {
                    valueHasAmp_ = true;
                } else if (b == '"') {
                    if (!StoreAttribute()) return false;
                    inAttrName_ = true;
                    attrNameStart_ = -1;
                    inQuotes_ = false;
                    skipping_ = true;
                }
            } else if (b == '"') {
                inQuotes_ = true;
                valueStart_ = p;
            }
        } else if (b == '?') {
            if (p == tagStart_ + 1) instruction_ = true;
        } else if (b == '!') {
            if (p == tagStart_ + 1) comment_ = true;
        } else if (b == '/') {
            if (p == tagStart_ + 1) {
                closing_ = true;
            } else if (!hasName_) {
                closing_ = true;
                TakeName();
                if (!comment_ && !MakeNode(false)) return false;
                EndAttributeName();
            }
        } else if (b == ' ') {
            if (!instruction_) TakeName();
            if (!comment_ && !closing_ && !MakeTagNode()) return false;
            EndAttributeName();
        }
        if (inQuotes_ || b != '>') return true;
        if (!nameDone_ && !comment_) {
            if (!instruction_ && !hasName_) TakeName();
            if (!closing_ && !MakeTagNode()) return false;
        }
        const uint8_t q = p >= 2 ? d_[p - 2] : 0;
        if (q == '?') {
            closing_ = true;
        } else if (q == '/') {
            closing_ = true;
            slashBeforeEnd_ = true;
        }
        if (!comment_ && (!slashBeforeEnd_ || nameDone_)) {
            if (closing_ || instruction_) {
                if (!stack_.empty()) stack_.pop_back();
                current_ = stack_.empty() ? undefined_ : stack_.back();
            } else {
                inText_ = true;
                valueHasAmp_ = false;
                textStart_ = p;
            }
        }
        if (!comment_ || q == '-') {
            hasName_ = false;
            inTag_ = false;
            inAttrName_ = false;
            awaitingValue_ = false;
        }
        return true;
    }

    bool Step(uint8_t b) {
        if (skipping_ && b > 32) skipping_ = false;
        if (skipping_) return true;
        if (inTag_) return InTag(b);
        if (b == 10 || b == 13) {
            inText_ = false;
            skipping_ = true;
        } else if (b == '<') {
            if (inText_) {
                inText_ = false;
                Held text;
                plume::text::SetText(text.get(), Token(textStart_));
                if (!plume::text::SetMemberById(current_, text_, "text", *text)) return false;
            }
            parent_ = current_;
            inTag_ = true;
            closing_ = slashBeforeEnd_ = instruction_ = comment_ = nameDone_ = false;
            tagStart_ = pos_;
        }
        return true;
    }

    const uint8_t* d_;
    int64_t size_;
    int64_t pos_ = 0;
    RValue undefined_;
    Held root_;
    // Borrowed: every node hangs from root_ (or from a node that does) while
    // the read runs.
    std::vector<RValue> stack_;
    RValue current_{}, parent_{};
    std::string name_, attrName_;
    bool hasName_ = false;
    bool skipping_ = true, inTag_ = false, nameDone_ = false, closing_ = false, slashBeforeEnd_ = false;
    bool instruction_ = false, comment_ = false, inAttrName_ = false, awaitingValue_ = false, inQuotes_ = false;
    bool valueHasAmp_ = false, inText_ = false;
    int32_t type_, children_, attributes_, text_, prolog_;  // the members' variable ids
    int64_t tagStart_ = 0, attrNameStart_ = -1, valueStart_ = 0, textStart_ = 0;
};

}  // namespace

bool PlumeXml_Read(const uint8_t* data, int64_t size, int64_t start, int64_t count, RValue* out) {
    plume::text::SetUndefined(out);
    XmlReader reader(data, size);
    return reader.Run(start, count, out);
}
