// The dialogs the engine draws in the game window itself: text entry and
// login, and the asynchronous question and message. Such a dialog is
// modeless: the frame goes on while it is open, and it is drawn at the
// end of the frame's drawing, over everything, in window pixels, so a dialog
// asked for from a Draw event never touches the render targets the event is
// drawing into. While it is open it takes the window's typed characters, its
// key presses and the clicks on it; the game sees none of them.
//
// Typing follows the characters the window delivers: printable text goes into
// the field that has the focus (at most 4096 characters a field), backspace
// (8) removes the last character, tab (9) moves to the next field, return (13)
// is OK (Yes) and escape (27) Cancel (No; a message has only OK). The
// password field is shown masked; its text is wiped when the answer is taken
// or the dialog closed, and never written anywhere. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runner/input/dialogs.h"

// A rectangle in window pixels, corners inclusive of x1, y1.
struct OverlayRect {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Contains(float x, float y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

// Where the dialog's parts sit: the box, its title bar, the prompt or text
// (or, for a login, the two labels), no, one or two entry fields, OK (Yes)
// and Cancel (No; none for a message).
struct OverlayLayout {
    OverlayRect box, title, prompt, field[2], label[2], ok, cancel;
    int32_t fields = 1;
    int32_t promptLines = 1;
    float lineHeight = 0;
};

// The width in pixels of a UTF-8 text on one line.
using TextWidthFn = std::function<float(const char* text)>;

// How many lines a text takes in a control `width` pixels wide: it is cut
// after every "\n" and each piece wraps at spaces (a word wider than the
// control stands on a line of its own); one line more is kept below the text
// so the controls under it never touch it.
int32_t Dialog_FitTextLines(const std::string& text, float width, const TextWidthFn& widthOf);

// The layout of a dialog of `kind` centred in a window of the given size, the
// prompt, question or message fitted to its text: the box grows by as many lines
// as the prompt needs beyond one, and the field and buttons move down with it.
OverlayLayout DialogOverlay_Layout(int32_t kind, const std::string& prompt, int32_t windowWidth, int32_t windowHeight,
                                   float lineHeight, const TextWidthFn& widthOf);

class DialogOverlay {
public:
    // Shows a dialog of any kind; one already open is closed unanswered.
    void Open(const DialogAsk& ask);
    // Closes it unanswered, wiping what was typed.
    void Close();
    bool IsOpen() const { return open_; }
    bool Answered() const { return answered_; }
    int32_t Kind() const { return ask_.kind; }
    int32_t Focus() const { return focus_; }
    const DialogAsk& Ask() const { return ask_; }

    // A UTF-16 unit the window typed. True: the dialog took it.
    bool Character(uint16_t unit);
    // A key went down or up (the typed characters follow as Character).
    bool Key(int32_t vk);
    // A left click at a window point, with the layout the dialog is drawn
    // with: the buttons answer, a field takes the focus. True when the click
    // was on the dialog.
    bool Click(float x, float y, const OverlayLayout& layout);

    // The answer once given (OK or Cancel), the dialog then closed: true.
    bool TakeAnswer(DialogAnswer* answer);

    // The field's text as it is shown (the password masked).
    std::string Shown(int32_t field) const;
    // Typed text of a field (tests; the password too).
    const std::string& Field(int32_t field) const { return field_[field & 1]; }

private:
    void Finish(bool ok);
    DialogAsk ask_;
    std::string field_[2];
    bool open_ = false, answered_ = false, ok_ = false;
    int32_t focus_ = 0;
    uint16_t highSurrogate_ = 0;
};

// With a display someone can answer on, input and login dialogs, asynchronous
// or not, and asynchronous questions and messages are shown as this overlay;
// waiting messages and questions, file and error dialogs as the system's boxes
// show them (dialogs.h).

// The overlay in use (tests drive it), and the steps the frame and the
// window's messages take: drawn at the end of the frame's drawing; input
// messages offered to it first (true: taken, the game does not see it).
DialogOverlay& Dialogs_Overlay();
void DialogOverlay_Draw();
bool DialogOverlay_OnKey(int32_t vk);
bool DialogOverlay_OnCharacter(uint16_t unit);
bool DialogOverlay_OnButtonDown(int32_t button, int32_t x, int32_t y);
// The layout for a window of this size (the built-in font's measures).
OverlayLayout DialogOverlay_CurrentLayout(int32_t windowWidth, int32_t windowHeight);
// A synchronous text-entry or login dialog: shown over the window, which is
// presented with it until the player answers (the frame waits); false when
// cancelled or the window was closed.
bool InputQuery_RunModal(const DialogAsk& ask, DialogAnswer* answer);
