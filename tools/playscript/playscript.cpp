#include "playscript.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr int32_t kTypedSlots = 1025;  // the typed text and its ending 0
constexpr int32_t kTypedRestart = 1023;
constexpr int32_t kDevices = 10;
constexpr int32_t kButtons = 5;

// ---- reading a line ----

struct Word {
    std::string text;
    bool quoted = false;
};

// Splits a line into words; "#" outside quotes ends it. False on an
// unterminated quote or an escape other than \" and \\.
bool SplitLine(std::string_view line, std::vector<Word>& words, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Word w{"", true};
            for (++i;; ++i) {
                if (i >= line.size()) return error = "unterminated quoted text", false;
                if (line[i] == '"') break;
                if (line[i] == '\\') {
                    if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\'))
                        return error = "only \\\" and \\\\ are escapes", false;
                    ++i;
                }
                w.text += line[i];
            }
            ++i;
            words.push_back(std::move(w));
        } else {
            Word w;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' &&
                   line[i] != '#')
                w.text += line[i++];
            words.push_back(std::move(w));
        }
    }
    return true;
}

bool Integer(const Word& w, int64_t low, int64_t high, int64_t& value, std::string& error) {
    const char* end = w.text.data() + w.text.size();
    const auto [p, ec] = std::from_chars(w.text.data(), end, value);
    if (w.quoted || w.text.empty() || ec != std::errc() || p != end) return error = "\"" + w.text + "\" is not a number", false;
    if (value < low || value > high)
        return error = "\"" + w.text + "\" is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")", false;
    return true;
}

// UTF-8 to UTF-16 code units, one entry a character; false on bytes that are
// not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
bool Utf16Characters(const std::string& text, std::vector<std::pair<int32_t, int32_t>>& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        int32_t need = 0;
        uint32_t cp = 0, least = 0;
        if (c < 0x80) cp = c;
        else if (c >= 0xC2 && c < 0xE0) need = 1, cp = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c < 0xF0) need = 2, cp = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c < 0xF5) need = 3, cp = c & 0x07, least = 0x10000;
        else return false;
        if (i + size_t(need) >= n && need > 0) return false;  // cut short at the end
        for (int32_t k = 1; k <= need; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + size_t(k)] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.emplace_back(int32_t(0xD800 + (cp >> 10)), int32_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.emplace_back(int32_t(cp), -1);
        }
        i += size_t(need) + 1;
    }
    return true;
}

void PutU32(uint8_t*& p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
    p += 4;
}

}  // namespace

bool PlayScript_Compile(std::string_view text, PlayScript& script, std::string& error) {
    script = PlayScript{};
    int64_t frame = 0, lastActionFrame = -1;
    int32_t lineNumber = 0;
    auto add = [&](int64_t at, PlayAction::Kind kind, int32_t a, int32_t b) {
        script.actions.push_back(PlayAction{at, kind, a, b});
        lastActionFrame = at;
    };
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        std::string why;
        auto bad = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return false;
        };
        std::vector<Word> w;
        if (!SplitLine(line, w, why)) return bad(why);
        if (w.empty()) continue;
        const std::string& d = w[0].text;
        auto usage = [&](size_t count, const char* text) { return w.size() == count ? true : (why = std::string("usage: ") + text, false); };
        int64_t n = 0, m = 0;
        if (w[0].quoted) return bad("a line starts with a directive, not a quoted text");
        if (d == "wait") {
            if (!usage(2, "wait N") || !Integer(w[1], 0, kPlayMaxFrames, n, why)) return bad(why);
            frame += n;
        } else if (d == "at") {
            if (!usage(2, "at N") || !Integer(w[1], 0, kPlayMaxFrames, n, why)) return bad(why);
            if (n < frame) return bad("frame " + std::to_string(n) + " comes before frame " + std::to_string(frame) + ", where the script already is");
            frame = n;
        } else if (d == "key") {
            if (!usage(3, "key down|up|tap CODE") || !Integer(w[2], 0, 255, n, why)) return bad(why);
            const std::string& how = w[1].text;
            if (how == "down") add(frame, PlayAction::KeyDown, int32_t(n), 0);
            else if (how == "up") add(frame, PlayAction::KeyUp, int32_t(n), 0);
            else if (how == "tap") {
                add(frame, PlayAction::KeyDown, int32_t(n), 0);
                add(frame + 1, PlayAction::KeyUp, int32_t(n), 0);
                frame += 2;
            } else return bad("usage: key down|up|tap CODE");
        } else if (d == "type") {
            if (!usage(2, "type \"TEXT\"")) return bad(why);
            if (!w[1].quoted) return bad("type takes a quoted text");
            std::vector<std::pair<int32_t, int32_t>> characters;
            if (!Utf16Characters(w[1].text, characters)) return bad("the text is not UTF-8");
            for (const auto& [first, second] : characters) add(frame++, PlayAction::Character, first, second);
        } else if (d == "mouse") {
            if (!usage(3, "mouse X Y") || !Integer(w[1], INT32_MIN, INT32_MAX, n, why) ||
                !Integer(w[2], INT32_MIN, INT32_MAX, m, why))
                return bad(why);
            add(frame, PlayAction::Mouse, int32_t(n), int32_t(m));
        } else if (d == "button") {
            if (!usage(3, "button down|up|click B") || !Integer(w[2], 1, kButtons, n, why)) return bad(why);
            const std::string& how = w[1].text;
            if (how == "down") add(frame, PlayAction::ButtonDown, int32_t(n), 0);
            else if (how == "up") add(frame, PlayAction::ButtonUp, int32_t(n), 0);
            else if (how == "click") {
                add(frame, PlayAction::ButtonDown, int32_t(n), 0);
                add(frame + 1, PlayAction::ButtonUp, int32_t(n), 0);
                frame += 2;
            } else return bad("usage: button down|up|click B");
        } else if (d == "wheel") {
            if (!usage(2, "wheel up|down")) return bad(why);
            if (w[1].text == "up") add(frame, PlayAction::WheelUp, 0, 0);
            else if (w[1].text == "down") add(frame, PlayAction::WheelDown, 0, 0);
            else return bad("usage: wheel up|down");
        } else {
            return bad("unknown directive \"" + d + "\"");
        }
        if (frame > kPlayMaxFrames || lastActionFrame >= kPlayMaxFrames)
            return bad("the script runs past " + std::to_string(kPlayMaxFrames) + " frames");
    }
    script.frameCount = std::max(frame, lastActionFrame + 1);
    return true;
}

std::vector<uint8_t> PlayScript_AllFrames(const PlayScript& script) {
    std::vector<uint8_t> all;
    all.reserve(size_t(script.frameCount) * kPlayFrameSize);
    PlayScript_Frames(script, [&all](const uint8_t* frame) { all.insert(all.end(), frame, frame + kPlayFrameSize); });
    return all;
}

// ---- the frame state ----

PlayFrameState::PlayFrameState() {
    std::memset(keyHeld_, 0, sizeof keyHeld_);
    std::memset(buttonHeld_, 0, sizeof buttonHeld_);
    StartFrame();
}

void PlayFrameState::StartFrame() {
    std::memset(keyPressed_, 0, sizeof keyPressed_);
    std::memset(keyReleased_, 0, sizeof keyReleased_);
    std::memset(buttonPressed_, 0, sizeof buttonPressed_);
    std::memset(buttonReleased_, 0, sizeof buttonReleased_);
    wheelUp_ = wheelDown_ = 0;
}

// As the window's typed characters reach the runner: a backspace takes one
// unit back, other control characters only become the last character, and a
// full text starts again from its last character.
void PlayFrameState::AddUnit(int32_t unit) {
    lastChar_ = unit;
    if (int32_t(typed_.size()) >= kTypedRestart) {
        const size_t n = typed_.size();
        const bool pair = n >= 2 && typed_[n - 1] >= 0xDC00 && typed_[n - 1] < 0xE000 && typed_[n - 2] >= 0xD800 &&
                          typed_[n - 2] < 0xDC00;
        typed_.erase(typed_.begin(), typed_.end() - (pair ? 2 : 1));
    }
    if (unit == 8) {
        if (!typed_.empty()) typed_.pop_back();
    } else if (unit >= 32) {
        typed_.push_back(unit);
    }
}

void PlayFrameState::Apply(const PlayAction& a) {
    switch (a.kind) {
        case PlayAction::KeyDown:
            keyBeforeCurrent_ = currentKey_;
            currentKey_ = lastKey_ = a.a;
            if (!keyHeld_[a.a]) keyPressed_[a.a] = 1;
            keyHeld_[a.a] = 1;
            break;
        case PlayAction::KeyUp:
            if (a.a == currentKey_)
                currentKey_ = keyBeforeCurrent_ != a.a && keyHeld_[keyBeforeCurrent_] ? keyBeforeCurrent_ : 0;
            if (keyHeld_[a.a]) keyReleased_[a.a] = 1;
            keyHeld_[a.a] = 0;
            break;
        case PlayAction::Character:
            AddUnit(a.a);
            if (a.b >= 0) AddUnit(a.b);
            break;
        case PlayAction::Mouse:
            mouseX_ = a.a;
            mouseY_ = a.b;
            break;
        case PlayAction::ButtonDown:
            mouseButton_ = mouseLastButton_ = a.a;
            if (!buttonHeld_[a.a - 1]) buttonPressed_[a.a - 1] = 1;
            buttonHeld_[a.a - 1] = 1;
            break;
        case PlayAction::ButtonUp:
            mouseButton_ = 0;
            if (buttonHeld_[a.a - 1]) buttonReleased_[a.a - 1] = 1;
            buttonHeld_[a.a - 1] = 0;
            break;
        case PlayAction::WheelUp: wheelUp_ = 1; break;
        case PlayAction::WheelDown: wheelDown_ = 1; break;
    }
}

// The runner's raw frame: the last character, the typed text's 1025 units,
// the last and current keys, the held, released and pressed keys (256 bytes
// each), the last and current button of each of the 10 devices, their held,
// released and pressed buttons (50 bytes each), wheel up and down (10 each),
// the mouse's x and y. Numbers are 32-bit little-endian. The mouse is device 0.
void PlayFrameState::Encode(uint8_t out[kPlayFrameSize]) const {
    uint8_t* p = out;
    PutU32(p, lastChar_);
    for (int32_t i = 0; i < kTypedSlots; ++i) PutU32(p, i < int32_t(typed_.size()) ? typed_[size_t(i)] : 0);
    PutU32(p, lastKey_);
    PutU32(p, currentKey_);
    auto bytes = [&p](const uint8_t* from, size_t n) {
        std::memcpy(p, from, n);
        p += n;
    };
    bytes(keyHeld_, 256);
    bytes(keyReleased_, 256);
    bytes(keyPressed_, 256);
    for (int32_t d = 0; d < kDevices; ++d) PutU32(p, d == 0 ? mouseLastButton_ : 0);
    for (int32_t d = 0; d < kDevices; ++d) PutU32(p, d == 0 ? mouseButton_ : 0);
    auto deviceBytes = [&](const uint8_t* device0, size_t n) {
        bytes(device0, n);
        std::memset(p, 0, size_t(kDevices) * n - n);
        p += size_t(kDevices) * n - n;
    };
    deviceBytes(buttonHeld_, kButtons);
    deviceBytes(buttonReleased_, kButtons);
    deviceBytes(buttonPressed_, kButtons);
    deviceBytes(&wheelUp_, 1);
    deviceBytes(&wheelDown_, 1);
    PutU32(p, mouseX_);
    PutU32(p, mouseY_);
}
