#include "runner/input/dialog_overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/primitives.h"
#include "runner/draw/text.h"
#include "platform/gpu/gpu.h"
#include "platform/time/timing.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"
#include "runner/window/window.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/view_area.h"

namespace {

// The dialogs' sizes are kept in dialog units (a quarter of the average
// character width across, an eighth of the character height down) and turned
// into pixels with a character cell of 6 x 13.
constexpr float kUnitX = 6.0f / 4.0f, kUnitY = 13.0f / 8.0f;

struct UnitRect {
    float x, y, w, h;
};

OverlayRect ToPixels(const UnitRect& u, float left, float top) {
    return {left + u.x * kUnitX, top + u.y * kUnitY, left + (u.x + u.w) * kUnitX, top + (u.y + u.h) * kUnitY};
}

// The text-entry dialog: 319 x 74 units, the prompt above the field, OK and
// Cancel at the bottom right.
constexpr UnitRect kInputBox{0, 0, 319, 74}, kInputPrompt{17, 16, 282, 8}, kInputField{17, 27, 282, 14},
    kInputOk{205, 53, 50, 14}, kInputCancel{262, 53, 50, 14};
// The login dialog: 197 x 82 units, two labelled fields, OK at the left and
// Cancel at the right.
constexpr UnitRect kLoginBox{0, 0, 197, 82}, kLoginUserLabel{14, 20, 38, 12}, kLoginPasswordLabel{15, 39, 38, 12},
    kLoginUser{55, 20, 124, 14}, kLoginPassword{55, 38, 123, 14}, kLoginOk{7, 61, 50, 14}, kLoginCancel{140, 61, 50, 14};
// The question: 319 x 74 units, the question centred above Yes and No.
constexpr UnitRect kQuestionBox{0, 0, 319, 74}, kQuestionText{17, 16, 286, 30}, kQuestionYes{60, 53, 50, 14},
    kQuestionNo{211, 53, 50, 14};
// The message: 316 x 92 units, the text above OK at the bottom right.
constexpr UnitRect kMessageBox{0, 0, 316, 92}, kMessageText{17, 14, 279, 51}, kMessageOk{259, 71, 50, 14};
constexpr float kTitleHeight = 20.0f;

bool IsContinuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        if (!IsContinuation(c)) ++n;
    return n;
}

void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// Lines one "\n"-free segment takes when wrapped at spaces.
int32_t WrappedLines(const std::string& segment, float width, const TextWidthFn& widthOf) {
    int32_t lines = 1;
    std::string line;
    size_t at = 0;
    while (at < segment.size()) {
        size_t end = segment.find(' ', at);
        if (end == std::string::npos) end = segment.size();
        const std::string word = segment.substr(at, end - at);
        const std::string tried = line.empty() ? word : line + " " + word;
        if (!line.empty() && widthOf(tried.c_str()) > width) {
            ++lines;
            line = word;
        } else {
            line = tried;
        }
        at = end + 1;
    }
    return lines;
}

}  // namespace

int32_t Dialog_FitTextLines(const std::string& text, float width, const TextWidthFn& widthOf) {
    KV_ASSERT(Thread_IsMain());
    int32_t lines = 0;
    size_t at = 0;
    for (;;) {
        const size_t nl = text.find('\n', at);
        std::string segment = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!segment.empty() && segment.back() == '\r') segment.pop_back();
        lines += WrappedLines(segment, width, widthOf);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return lines + 1;
}

OverlayLayout DialogOverlay_Layout(int32_t kind, const std::string& prompt, int32_t windowWidth, int32_t windowHeight,
                                   float lineHeight, const TextWidthFn& widthOf) {
    KV_ASSERT(Thread_IsMain());
    OverlayLayout l;
    l.lineHeight = lineHeight;
    const bool login = kind == kDialogLogin;
    const UnitRect box = login ? kLoginBox
                         : kind == kDialogQuestion ? kQuestionBox
                         : kind == kDialogMessage  ? kMessageBox
                                                   : kInputBox;
    const UnitRect text = kind == kDialogQuestion ? kQuestionText : kind == kDialogMessage ? kMessageText : kInputPrompt;
    float grow = 0;
    if (!login) {
        // The text's control becomes as tall as its lines; the box grows by
        // the difference and everything below the text moves down with it.
        l.promptLines = Dialog_FitTextLines(prompt, text.w * kUnitX, widthOf);
        grow = std::max(0.0f, std::ceil(l.promptLines * lineHeight - text.h * kUnitY));
    }
    // The login's fields start after the wider of the two labels as this font
    // draws them; the box widens by what that takes.
    float widen = 0;
    if (login) {
        const float labels = std::max(widthOf("Username"), widthOf("Password"));
        widen = std::max(0.0f, std::ceil(kLoginUserLabel.x * kUnitX + labels + 6 - kLoginUser.x * kUnitX));
    }
    const float width = std::round(box.w * kUnitX) + widen, height = std::round(box.h * kUnitY + kTitleHeight + grow);
    // Centred; in a window smaller than the dialog its top left stays in view.
    const float left = std::max(0.0f, std::floor((windowWidth - width) / 2)),
                top = std::max(0.0f, std::floor((windowHeight - height) / 2));
    l.box = {left, top, left + width, top + height};
    l.title = {left, top, left + width, top + kTitleHeight};
    const float body = top + kTitleHeight;
    auto below = [&](const UnitRect& u) {
        OverlayRect r = ToPixels(u, left, body);
        r.y1 += grow;
        r.y2 += grow;
        return r;
    };
    if (login) {
        l.fields = 2;
        l.label[0] = ToPixels(kLoginUserLabel, left, body);
        l.label[1] = ToPixels(kLoginPasswordLabel, left, body);
        l.field[0] = ToPixels(kLoginUser, left + widen, body);
        l.field[1] = ToPixels(kLoginPassword, left + widen, body);
        l.ok = ToPixels(kLoginOk, left, body);
        l.cancel = ToPixels(kLoginCancel, left + widen, body);
    } else {
        l.prompt = ToPixels(text, left, body);
        l.prompt.y2 = l.prompt.y1 + std::max(text.h * kUnitY, l.promptLines * lineHeight);
        if (kind == kDialogQuestion) {
            l.fields = 0;
            l.ok = below(kQuestionYes);
            l.cancel = below(kQuestionNo);
        } else if (kind == kDialogMessage) {
            l.fields = 0;
            l.ok = below(kMessageOk);
        } else {
            l.field[0] = below(kInputField);
            l.ok = below(kInputOk);
            l.cancel = below(kInputCancel);
        }
    }
    return l;
}

// ---- the state machine -----------------------------------------------------------------------

void DialogOverlay::Open(const DialogAsk& ask) {
    Close();
    ask_ = ask;
    open_ = true;
    answered_ = ok_ = false;
    focus_ = 0;
    // Room for the longest text up front: a field never moves, so no copy of
    // a password is left behind in memory it gave up.
    for (std::string& f : field_) f.reserve(kDialogTextBytes + 4);
    if (ask.kind == kDialogLogin) {
        field_[0] = ask.caption;
        field_[1] = ask.prompt;
        // The default password now lives in the field only.
        Wipe(ask_.prompt);
    } else {
        field_[0] = ask.defaultText;
    }
}

void DialogOverlay::Close() {
    Wipe(field_[0]);
    Wipe(field_[1]);
    Wipe(ask_.prompt);
    open_ = answered_ = ok_ = false;
    highSurrogate_ = 0;
}

void DialogOverlay::Finish(bool ok) {
    answered_ = true;
    ok_ = ok;
}

bool DialogOverlay::Character(uint16_t unit) {
    if (!open_) return false;
    if (answered_) return true;
    if (ask_.kind == kDialogQuestion || ask_.kind == kDialogMessage) {
        // No text to type: return is the default button, escape No (a
        // message has only its OK).
        if (unit == 0x0D) Finish(true);
        else if (unit == 0x1B && ask_.kind == kDialogQuestion) Finish(false);
        return true;
    }
    const int32_t fields = ask_.kind == kDialogLogin ? 2 : 1;
    std::string& field = field_[focus_];
    switch (unit) {
    case 0x08:
        while (!field.empty() && IsContinuation(field.back())) field.pop_back();
        if (!field.empty()) field.pop_back();
        return true;
    case 0x09: focus_ = (focus_ + 1) % fields; return true;
    case 0x0D: Finish(true); return true;
    case 0x1B: Finish(false); return true;
    default: break;
    }
    uint32_t cp = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate_ = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (!highSurrogate_) return true;
        cp = 0x10000 + ((uint32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate_ = 0;
    // Other control characters type nothing.
    if (cp < 0x20 || cp == 0x7F) return true;
    if (CharCount(field) >= kDialogFieldChars) return true;
    std::string added;
    AppendUtf8(added, cp);
    if (field.size() + added.size() > kDialogTextBytes) return true;
    field += added;
    return true;
}

bool DialogOverlay::Key(int32_t) { return open_; }

bool DialogOverlay::Click(float x, float y, const OverlayLayout& layout) {
    if (!open_ || !layout.box.Contains(x, y)) return false;
    if (answered_) return true;
    if (layout.ok.Contains(x, y)) Finish(true);
    else if (layout.cancel.Contains(x, y)) Finish(false);
    else
        for (int32_t i = 0; i < layout.fields; ++i)
            if (layout.field[i].Contains(x, y)) focus_ = i;
    return true;
}

bool DialogOverlay::TakeAnswer(DialogAnswer* answer) {
    if (!open_ || !answered_) return false;
    *answer = DialogAnswer{};
    answer->ok = ok_;
    if (ok_) {
        switch (ask_.kind) {
        case kDialogQuestion: answer->text.append("1"); break;
        case kDialogMessage: answer->text.append("OK"); break;
        default:
            answer->text = field_[0];
            if (ask_.kind == kDialogLogin) answer->password = field_[1];
            break;
        }
    }
    Close();
    return true;
}

std::string DialogOverlay::Shown(int32_t field) const {
    const std::string& s = field_[field & 1];
    if (ask_.kind == kDialogLogin && (field & 1) == 1) return std::string(CharCount(s), '*');
    return s;
}

// ---- in the game window ----------------------------------------------------------------------

namespace {

DialogOverlay g_Overlay;
// The dialog a synchronous call waits on; drawn over the other.
DialogOverlay g_Modal;

float BuiltinWidth(const char* text) {
    const int32_t font = Text_GetFont();
    Text_SetFont(-1);
    const float w = float(Text_MeasureStringExt(text, -1, -1, 0.0f));
    Text_SetFont(font);
    return w;
}

float BuiltinLineHeight() {
    const int32_t font = Text_GetFont();
    Text_SetFont(-1);
    const float h = float(Text_MeasureString("W", -1, -1));
    Text_SetFont(font);
    return h > 0 ? h : 13.0f;
}

void Fill(const OverlayRect& r, uint32_t colour) {
    Draw_RectangleColour(r.x1, r.y1, r.x2, r.y2, colour, colour, colour, colour, false);
}
void Frame(const OverlayRect& r, uint32_t colour) {
    Draw_RectangleColour(r.x1, r.y1, r.x2 - 1, r.y2 - 1, colour, colour, colour, colour, true);
}
void Label(float x, float y, const std::string& text, uint32_t colour, int32_t wrap = -1) {
    Text_DrawColour(x, y, text.c_str(), -1, wrap, colour, colour, colour, colour, 1.0f);
}

// Colours as the draw colour takes them (blue in the high byte).
constexpr uint32_t kFace = 0xF0F0F0, kTitle = 0x804000, kTitleText = 0xFFFFFF, kText = 0x000000, kEdge = 0x808080,
                   kFieldFace = 0xFFFFFF, kFocusEdge = 0xD77800;

void DrawButton(const OverlayRect& r, const char* text, bool isDefault) {
    Fill(r, 0xE1E1E1);
    Frame(r, isDefault ? kFocusEdge : 0xADADAD);
    const float w = BuiltinWidth(text);
    Label(std::floor((r.x1 + r.x2 - w) / 2), std::floor((r.y1 + r.y2 - BuiltinLineHeight()) / 2), text, kText);
}

void DrawField(const DialogOverlay& o, const OverlayLayout& l, int32_t i) {
    const OverlayRect& r = l.field[i];
    Fill(r, kFieldFace);
    const bool focused = o.Focus() == i;
    Frame(r, focused ? kFocusEdge : kEdge);
    // The end of a long text stays in view: characters are taken from the end
    // while they fit, so a field of thousands costs only what it shows.
    const std::string all = o.Shown(i);
    float used = BuiltinWidth("|");
    const float room = r.x2 - r.x1 - 8;
    size_t start = all.size();
    while (start > 0) {
        size_t at = start - 1;
        while (at > 0 && IsContinuation(all[at])) --at;
        used += BuiltinWidth(all.substr(at, start - at).c_str());
        if (used > room) break;
        start = at;
    }
    std::string shown = all.substr(start);
    if (focused) shown += "|";
    Label(r.x1 + 4, std::floor((r.y1 + r.y2 - l.lineHeight) / 2), shown, kText);
}

// The start of a caption that fits the title bar, "..." ending one cut short.
std::string FittedCaption(const std::string& caption, float room) {
    if (BuiltinWidth(caption.c_str()) <= room) return caption;
    float used = BuiltinWidth("...");
    size_t end = 0;
    while (end < caption.size()) {
        size_t next = end + 1;
        while (next < caption.size() && IsContinuation(caption[next])) ++next;
        used += BuiltinWidth(caption.substr(end, next - end).c_str());
        if (used > room) break;
        end = next;
    }
    return caption.substr(0, end) + "...";
}

OverlayLayout LayoutOf(const DialogOverlay& o, int32_t width, int32_t height) {
    return DialogOverlay_Layout(o.Kind(), o.Ask().prompt, width, height, BuiltinLineHeight(), BuiltinWidth);
}

bool Showing(const DialogOverlay& o) { return o.IsOpen() && !o.Answered(); }

// Draws the open dialogs in window pixels over whatever is in the target.
// `backdrop` darkens the window first (a synchronous dialog: the game waits).
void DrawOverlays(bool backdrop) {
    int32_t width = 0, height = 0;
    PlatformWindow_GetClientSize(&width, &height);
    if (width <= 0 || height <= 0) return;

    // The game's text and colour state is its own: kept and put back.
    const int32_t font = Text_GetFont(), halign = Text_GetHAlign(), valign = Text_GetVAlign();
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    Text_SetFont(-1);
    Text_SetHAlign(0);
    Text_SetVAlign(0);
    Draw_SetAlpha(1.0f);
    Graphics_SetViewport(0, 0, width, height);
    Graphics_SetViewArea(0, 0, float(width), float(height), 0);
    if (backdrop) Fill({0, 0, float(width), float(height)}, 0x303030);

    for (const DialogOverlay* o : {&g_Overlay, &g_Modal}) {
        if (!Showing(*o)) continue;
        const OverlayLayout l = LayoutOf(*o, width, height);
        Fill(l.box, kFace);
        Frame(l.box, kEdge);
        Fill(l.title, kTitle);
        const DialogAsk& ask = o->Ask();
        const bool login = o->Kind() == kDialogLogin;
        Label(l.title.x1 + 6, std::floor((l.title.y1 + l.title.y2 - l.lineHeight) / 2),
              login ? std::string("Login") : FittedCaption(ask.caption, l.title.x2 - l.title.x1 - 12), kTitleText);
        if (login) {
            Label(l.label[0].x1, l.label[0].y1, "Username", kText);
            Label(l.label[1].x1, l.label[1].y1, "Password", kText);
        } else if (o->Kind() == kDialogQuestion) {
            Text_SetHAlign(1);
            Label(std::floor((l.prompt.x1 + l.prompt.x2) / 2), l.prompt.y1, ask.prompt, kText,
                  int32_t(l.prompt.x2 - l.prompt.x1));
            Text_SetHAlign(0);
        } else {
            Label(l.prompt.x1, l.prompt.y1, ask.prompt, kText, int32_t(l.prompt.x2 - l.prompt.x1));
        }
        for (int32_t i = 0; i < l.fields; ++i) DrawField(*o, l, i);
        const bool question = o->Kind() == kDialogQuestion;
        DrawButton(l.ok, question ? "Yes" : "OK", true);
        if (o->Kind() != kDialogMessage) DrawButton(l.cancel, question ? "No" : "Cancel", false);
    }
    Graphics_Flush();

    Text_SetFont(font);
    Text_SetHAlign(halign);
    Text_SetVAlign(valign);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
}

// The dialog that takes input: the synchronous one while it is up.
DialogOverlay& Front() { return Showing(g_Modal) ? g_Modal : g_Overlay; }

// What the frame had drawn on the screen before a synchronous dialog was
// shown over it, put back once the dialog is answered, so the frame goes on
// over its own pixels.
class ScreenKeeper {
public:
    ~ScreenKeeper() { Drop(); }
    void Save() {
        GR_Texture* screen = GR_ScreenTexture();
        if (saved_ || !GR_D3D_Device || !screen || !GR_Texture_EnsureDevice(screen)) return;
        // A multisampled screen keeps its samples elsewhere: not kept.
        if (screen->device->multisampled) return;
        kept_ = GR_Texture_Create(screen->width, screen->height, 0, kTextureCreate_RenderTarget, screen->format);
        saved_ = kept_ && GR_Texture_EnsureDevice(kept_) &&
                 GR_D3D_Device->CopyTexture(screen->device->texture, kept_->device->texture) >= 0;
        if (!saved_) Drop();
    }
    void Restore() {
        GR_Texture* screen = GR_ScreenTexture();
        if (saved_ && GR_D3D_Device && screen && GR_Texture_EnsureDevice(screen) && GR_Texture_EnsureDevice(kept_))
            GR_D3D_Device->CopyTexture(kept_->device->texture, screen->device->texture);
        Drop();
    }

private:
    void Drop() {
        if (kept_) GR_Texture_Free(kept_);
        kept_ = nullptr;
        saved_ = false;
    }
    GR_Texture* kept_ = nullptr;
    bool saved_ = false;
};

// Shows the window once while a synchronous dialog waits, in the middle of
// whatever the frame was drawing: the frame's targets, viewport and
// transforms are put aside, the screen gets the dialog and is presented, and
// all of it is put back, so the drawing carries on where it was.
void PresentModal(ScreenKeeper* keeper) {
    if (!Display_DeviceReady()) return;
    Graphics_Flush();
    keeper->Save();
    int32_t vx, vy, vw, vh;
    Graphics_GetViewport(&vx, &vy, &vw, &vh);
    float matrices[3][16];
    for (int32_t i = 0; i < 3; ++i) Graphics_GetMatrix(i, matrices[i]);
    const bool pushed = GR_PushRenderTargets();
    GR_SetRenderTarget(0, GR_ScreenTexture(), nullptr);
    DrawOverlays(true);
    End_Frame(true);
    Start_Frame();
    if (pushed) GR_PopRenderTargets();
    Graphics_SetViewport(vx, vy, vw, vh);
    for (int32_t i = 0; i < 3; ++i) Graphics_SetMatrix(i, matrices[i]);
}

}  // namespace

DialogOverlay& Dialogs_Overlay() {
    KV_ASSERT(Thread_IsMain());
    return g_Overlay;
}

OverlayLayout DialogOverlay_CurrentLayout(int32_t windowWidth, int32_t windowHeight) {
    KV_ASSERT(Thread_IsMain());
    return LayoutOf(Front(), windowWidth, windowHeight);
}

void DialogOverlay_Draw() {
    KV_ASSERT(Thread_IsMain());
    if (Showing(g_Overlay) || Showing(g_Modal)) DrawOverlays(false);
}

bool DialogOverlay_OnKey(int32_t vk) {
    KV_ASSERT(Thread_IsMain());
    return Front().Key(vk);
}
bool DialogOverlay_OnCharacter(uint16_t unit) {
    KV_ASSERT(Thread_IsMain());
    return Front().Character(unit);
}

bool DialogOverlay_OnButtonDown(int32_t button, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    DialogOverlay& o = Front();
    if (!o.IsOpen()) return false;
    int32_t width = 0, height = 0;
    PlatformWindow_GetClientSize(&width, &height);
    const OverlayLayout l = LayoutOf(o, width, height);
    // A synchronous dialog keeps every click from the game.
    if (&o == &g_Modal && !l.box.Contains(float(x), float(y))) return true;
    if (button != 1) return l.box.Contains(float(x), float(y));
    return o.Click(float(x), float(y), l);
}

bool InputQuery_RunModal(const DialogAsk& ask, DialogAnswer* answer) {
    KV_ASSERT(Thread_IsMain());
    *answer = DialogAnswer{};
    if (!Window_Exists()) return false;  // nowhere to show it: nobody can answer
    g_Modal.Open(ask);
    ScreenKeeper keeper;
    // The window is looked at about sixty times a second until the player
    // answers; a close of the window cancels.
    while (!g_Modal.Answered()) {
        if (Window_QuitReceived()) break;
        if (Window_ProcessMessages()) {
            // The quit is the frame loop's to see as well.
            PlatformWindow_PostMessage(kMsg_Quit, 0, 0, false);
            break;
        }
        PresentModal(&keeper);
        Timing_Sleep(16000, false);
    }
    if (Display_DeviceReady()) {
        Graphics_Flush();
        keeper.Restore();
    }
    const bool answered = g_Modal.TakeAnswer(answer);
    g_Modal.Close();
    return answered && answer->ok;
}
