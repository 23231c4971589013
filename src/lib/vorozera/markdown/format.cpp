// vorozera_markdown_format: a small Markdown dialect rewritten into the
// library's markup. A window of two bytes (the examined byte and the one
// after it) slides over the text from the start; every mark it recognises is
// deleted, replaced or preceded by markup in place, and the style the text
// asks for is written in front of the next visible byte. Nothing is looked
// ahead beyond a header's or number's run and a link's brackets, and nothing
// still open is closed at the end of the text.
//
// The working text is held as two halves around an edit point (the bytes
// before it, and those after it in reverse order), and every edit happens
// next to the read position, so a conversion costs time in proportion to the
// text rather than to the text times the number of marks.
//
// Inputs the simple rewrite would get wrong are handled here: an escaped
// multi-byte character is skipped whole, so no markup lands inside it; a link
// whose address is never closed is left as plain text instead of swallowing
// the end of the text; a numbered item's indent goes behind the character
// after its "." or ")" whole, and before the end of the text, never past it. A region takes its name
// from the address up to its first comma, since the parser reads a comma as
// the end of the name.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The working text: its bytes and a terminating zero; reads past the end
// give 0.
class Working {
public:
    explicit Working(std::string_view text) : front_(text) { front_.push_back('\0'); }
    size_t Size() const { return front_.size() + back_.size(); }
    uint8_t At(size_t p) const {
        if (p < front_.size()) return uint8_t(front_[p]);
        p -= front_.size();
        return p < back_.size() ? uint8_t(back_[back_.size() - 1 - p]) : 0;
    }
    // Replaces count bytes at p with the text.
    void Splice(size_t p, size_t count, std::string_view text) {
        MoveTo(p);
        count = std::min(count, back_.size());
        back_.resize(back_.size() - count);
        front_.append(text);
    }
    // The zero-terminated text from p.
    std::string TextFrom(size_t p) const {
        std::string out;
        for (uint8_t b; (b = At(p)) != 0; ++p) out.push_back(char(b));
        return out;
    }

private:
    void MoveTo(size_t p) {
        while (front_.size() > p) {
            back_.push_back(front_.back());
            front_.pop_back();
        }
        while (front_.size() < p && !back_.empty()) {
            front_.push_back(back_.back());
            back_.pop_back();
        }
    }
    std::string front_, back_;
};

// A style name held as a value, so that it compares as the engine's values do.
struct Names {
    kvl::Value body = "body"_k, header1 = "header1"_k, header2 = "header2"_k, header3 = "header3"_k,
               quote = "quote"_k, bold = "bold"_k, italic = "italic"_k, boldItalic = "bold_italic"_k, link = "link"_k;
};

class Formatter {
public:
    Formatter(const kvl::Frame& f, const kvl::Value& defaults, const kvl::Value& user, const kvl::Value& empty,
              std::string_view text)
        : f_(f), defaults_(defaults), user_(user), empty_(empty), w_(text) {}

    std::string Run();

private:
    // ---- the splices, with the read position they leave
    void Delete(size_t count, size_t p) {
        w_.Splice(p, count, {});
        --r_;
    }
    void Insert(std::string_view text, size_t p) {
        if (text.empty()) return;
        w_.Splice(p, 0, text);
        r_ += text.size() - 1;
    }
    void Replace(size_t count, std::string_view text, size_t p) {
        w_.Splice(p, count, text);
        r_ += text.size();
        --r_;
    }
    size_t Here() const { return r_ - 2; }
    void Reread() { look_ = w_.At(r_ - 1); }

    // ---- styles
    kvl::Value Style(const kvl::Value& name) const {
        const std::string n = name.Text() ? name.Text() : "";
        kvl::Value mine = f_.StructGet(user_, n.c_str());
        const uint32_t kind = mine.Kind();
        if (kind != KIND_UNDEFINED && kind != KIND_UNSET && !(kind == KIND_PTR && mine.AsInt64() == 0)) return mine;
        return f_.StructGet(defaults_, n.c_str());
    }
    kvl::Value Member(const kvl::Value& style, const char* name) const { return f_.StructGet(style, name); }
    std::string Text(const kvl::Value& v) const {
        if (v.IsUndefined()) return "";
        kvl::Value s = f_.Call(b_string, v);
        return s.Text() ? s.Text() : "";
    }
    static int32_t Weight(const kvl::Value& italic, const kvl::Value& bold) {
        return (italic ? 1 : 0) + (bold ? 2 : 0);
    }
    // The markup that ends the applied style and starts the wanted one,
    // written in front of the examined byte; its length.
    size_t Apply();
    void Want(const kvl::Value& name) {
        wanted_ = name;
        if (applied_ != wanted_) pending_ = true;
    }
    // Applied at once, the read position put back behind the lookahead byte.
    void WantNow(const kvl::Value& name) {
        wanted_ = name;
        if (applied_ != wanted_) {
            pending_ = true;
            if (Apply() > 0) ++r_;
        }
    }
    void ToggleItalic() {
        if (wanted_ == names_.body) wanted_ = names_.italic;
        else if (wanted_ == names_.italic) wanted_ = names_.body;
        else if (wanted_ == names_.bold) wanted_ = names_.boldItalic;
        else if (wanted_ == names_.boldItalic) wanted_ = names_.bold;
    }
    void ToggleBold() {
        if (wanted_ == names_.body) wanted_ = names_.bold;
        else if (wanted_ == names_.bold) wanted_ = names_.body;
        else if (wanted_ == names_.italic) wanted_ = names_.boldItalic;
        else if (wanted_ == names_.boldItalic) wanted_ = names_.italic;
    }

    bool LineMarker();
    bool InlineMark();
    bool Link();

    const kvl::Frame& f_;
    kvl::Value defaults_, user_, empty_;
    Working w_;
    Names names_;
    size_t r_ = 1;
    uint8_t look_ = 0, examined_ = 0, previous_ = 0;
    kvl::Value applied_, wanted_ = "body"_k;
    bool pending_ = true, lineStart_ = true, indent_ = false, inLink_ = false;
};

size_t Formatter::Apply() {
    pending_ = false;
    const kvl::Value from = applied_.IsUndefined() ? empty_ : Style(applied_);
    const kvl::Value to = Style(wanted_);
    std::string t = Text(Member(from, "suffix"));
    const kvl::Value oldFont = Member(from, "font"), newFont = Member(to, "font");
    if (oldFont != newFont) t += newFont.IsUndefined() ? "[/font]" : "[" + Text(newFont) + "]";
    kvl::Value oldScale = Member(from, "scale"), newScale = Member(to, "scale");
    if (oldScale.IsUndefined()) oldScale = 1;
    if (newScale.IsUndefined()) newScale = 1;
    if (oldScale != newScale) t += newScale == 1 ? std::string("[/scale]") : "[scale," + Text(newScale) + "]";
    const kvl::Value oldColour = Member(from, "color"), newColour = Member(to, "color");
    if (oldColour != newColour) t += newColour.IsUndefined() ? "[/color]" : "[d#" + Text(newColour) + "]";
    const int32_t oldWeight = Weight(Member(from, "italic"), Member(from, "bold"));
    const int32_t newWeight = Weight(Member(to, "italic"), Member(to, "bold"));
    if (oldWeight != newWeight) {
        static const char* closers[] = {"", "[/i]", "[/b]", "[/bi]"};
        static const char* openers[] = {"", "[i]", "[b]", "[bi]"};
        t += newWeight == 0 ? closers[oldWeight] : openers[newWeight];
    }
    t += Text(Member(to, "prefix"));
    Insert(t, Here());
    applied_ = wanted_;
    return t.size();
}

// A quote, a header, a list item or a numbered item at the start of a line;
// true when the byte was taken (or, for a digit, passed over).
bool Formatter::LineMarker() {
    const uint8_t e = examined_;
    if (e == '>' && look_ == ' ') {
        WantNow(names_.quote);
        indent_ = true;
        Replace(2, "[indent]", Here());
        Reread();
        lineStart_ = false;
        return true;
    }
    if (e == '#') {
        int32_t level = 1;
        for (size_t q = r_ - 1;; ++q) {
            const uint8_t b = w_.At(q);
            if (b == ' ') break;
            if (b != '#') {
                level = 0;
                break;
            }
            ++level;
        }
        if (level > 0) {
            Want(level == 1 ? names_.header1 : level == 2 ? names_.header2 : names_.header3);
            Delete(size_t(level) + 1, Here());
            Reread();
            lineStart_ = false;
            return true;
        }
        return false;
    }
    if ((e == '-' || e == '*') && look_ == ' ') {
        WantNow(names_.body);
        std::string bullet = "- [indent]";
        const kvl::Value sprite = f_.StructGet(user_, "bullet_sprite");
        if (!sprite.IsUndefined()) bullet = "[" + Text(f_.Call(b_sprite_get_name, sprite)) + "] [indent]";
        indent_ = true;
        Replace(2, bullet, Here());
        Reread();
        lineStart_ = false;
        return true;
    }
    if (e >= '0' && e <= '9') {
        int32_t count = 1;
        for (size_t q = r_ - 1;; ++q) {
            const uint8_t b = w_.At(q);
            if (b == '.' || b == ')') break;
            if (b < '0' || b > '9') {
                count = 0;
                break;
            }
            ++count;
        }
        if (count > 0) {
            WantNow(names_.body);
            r_ += size_t(count) + 2;
            // Never past the text's terminating zero, nor inside a character
            // of several bytes that follows the number.
            if (r_ - 2 > w_.Size() - 1) r_ = w_.Size() + 1;
            while ((w_.At(r_ - 2) & 0xC0) == 0x80) ++r_;
            indent_ = true;
            Insert("[indent]", r_ - 2);
            Reread();
            previous_ = 32;
        }
        lineStart_ = false;
        return true;
    }
    return false;
}

// Emphasis, an image's "!", an escape, a link's end or start; true when taken.
bool Formatter::InlineMark() {
    const uint8_t e = examined_;
    if (e == '*') {
        const bool twice = look_ == '*';
        if (twice) ToggleBold();
        else ToggleItalic();
        if (applied_ != wanted_) pending_ = true;
        Delete(twice ? 2 : 1, Here());
        Reread();
        return true;
    }
    if (e == '_' && (previous_ <= 32 || look_ <= 32)) {
        ToggleItalic();
        if (applied_ != wanted_) pending_ = true;
        Delete(1, Here());
        Reread();
        return true;
    }
    if (e == '!' && look_ == '[') {
        Delete(1, Here());
        Reread();
        return true;
    }
    if (e == '\\') {
        const size_t p = Here();
        Delete(1, p);
        // The escaped character stays, all of its bytes, and is never examined.
        size_t skip = 1;
        if (w_.At(p) >= 0xC0)
            while (skip < 4 && (w_.At(p + skip) & 0xC0) == 0x80) ++skip;
        r_ += skip;
        Reread();
        return true;
    }
    if (inLink_ && e == ']' && look_ == '(') {
        Replace(2, "[/region]", Here());
        Reread();
        Want(names_.body);
        inLink_ = false;
        return true;
    }
    if (!inLink_ && e == '[') return Link();
    return false;
}

// "[text](address)": the "[" opens a region named by the address, which goes;
// the "](" stays until the loop turns it into the region's end.
bool Formatter::Link() {
    const size_t start = Here();
    size_t q = start + 1;
    for (;;) {
        const uint8_t b = w_.At(q);
        if (b == 0) return false;
        ++q;
        if (b == ']' && w_.At(q) == '(') break;
    }
    const size_t from = q + 1;
    size_t to = from;
    while (w_.At(to) != ')' && w_.At(to) != 0) ++to;
    if (w_.At(to) == 0) return false;  // never closed: plain text
    std::string address;
    for (size_t k = from; k < to; ++k) address.push_back(char(w_.At(k)));
    Delete(to - from + 1, from);
    const size_t comma = address.find(',');
    if (comma != std::string::npos) address.resize(comma);
    Insert("region," + address + "]", start + 1);
    r_ += 2;
    Reread();
    inLink_ = true;
    Want(names_.link);
    return true;
}

std::string Formatter::Run() {
    look_ = w_.At(0);
    for (;;) {
        if (look_ == 0) break;
        examined_ = look_;
        look_ = w_.At(r_);
        ++r_;
        const uint8_t e = examined_;
        if (e == 10 || e == 13) {
            lineStart_ = true;
            if (indent_) {
                indent_ = false;
                Insert("[/indent]", Here());
                Reread();
            }
            if (!pending_ && (applied_ == names_.quote || applied_ == names_.header1 ||
                              applied_ == names_.header2 || applied_ == names_.header3)) {
                wanted_ = names_.body;
                pending_ = true;
            }
            continue;
        }
        if (lineStart_) {
            if (LineMarker()) continue;
            if (e <= 32) continue;
            lineStart_ = false;
        }
        if (e == '\\' && look_ == 0) break;  // a backslash at the very end stays
        if (InlineMark()) continue;
        previous_ = e;
        if (e <= 32) continue;
        if (pending_) {
            Apply();
            Reread();
        }
    }
    return w_.TextFrom(0);
}

// The built-in style set: how each kind of text looks until the game
// stores a style of that name.
kvl::Value DefaultStyles(const kvl::Frame& f) {
    // The members' values first, the last member's first, as a literal
    // evaluates them.
    kvl::Value link = f.Struct(v_bold, true, v_color, 16752607);
    kvl::Value boldItalic = f.Struct(v_bold, true, v_italic, true);
    kvl::Value italic = f.Struct(v_italic, true);
    kvl::Value bold = f.Struct(v_bold, true);
    kvl::Value quote = f.Struct(v_color, 15198183, v_italic, true, v_scale, 0.9, v_prefix, "  "_k);
    kvl::Value header3 = f.Struct(v_italic, true, v_scale, 1.2);
    kvl::Value header2 = f.Struct(v_bold, true, v_scale, 1.4);
    kvl::Value header1 = f.Struct(v_bold, true, v_italic, true, v_scale, 1.6);
    kvl::Value body = f.Struct();
    return f.Struct(v_body, body, v_header1, header1, v_header2, header2, v_header3, header3, v_quote, quote, v_bold,
                    bold, v_italic, italic, v_bold_italic, boldItalic, v_link, link);
}

}  // namespace

// function vorozera_markdown_format(text): the text with its Markdown marks
// replaced by markup.
KVL_SCRIPT(kvl_Script_vorozera_markdown_format) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r_vorozera_markdown_format>(
        [](ZZObjectBase* s) { kvl::Field(s, v__empty_struct) = kvl::Undefined(); });
    if (f.Line(1), kvl::Value(kvl::Field(statics, v__empty_struct)).IsUndefined())
        kvl::Field(statics, v__empty_struct) = f.Struct();
    kvl::Value defaults = (f.Line(2), DefaultStyles(f));
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value user = f.Of(f.Of(system, v___state), v___markdown_styles_struct);
    kvl::Value text = (f.Line(3), f.Call(b_string, args[0]));
    Formatter formatter(f, defaults, user, kvl::Field(statics, v__empty_struct), text.Text() ? text.Text() : "");
    const std::string out = (f.Line(4), formatter.Run());
    return f.Line(5), f.Return(kvl::String(out.c_str()));
}

VOROZERA_BINDER(vorozera_markdown_format)
