#include "runner/overlay/console.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <stdexcept>
#include "runner/base/asset.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"
#include "runner/data/wad.h"
#include "runner/overlay/overlay_windows.h"
#include "runner/world/object_table.h"

namespace {

// Recursive: a line printed while the log is drawn comes back here.
std::recursive_mutex g_logLock;
std::string g_log;

std::vector<std::string> g_history;
int32_t g_historyCursor = -1;

// Whether a break ends at `i` (one past its last byte) and where.
size_t BreakEnd(const std::string& text, size_t i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') return 0;
    const char pair = c == '\r' ? '\n' : '\r';
    return i + 1 < text.size() && text[i + 1] == pair ? i + 2 : i + 1;
}

std::string ValueText(const RValue* v) {
    TextBlock text;
    RValue_AppendText(&text.pos, &text.start, &text.capacity, v);
    return text.text();
}

CInstance* Globals() { return reinterpret_cast<CInstance*>(GC_GetGlobalObject()); }

// A token as an argument: a quoted text, "global", an asset, true or false, a
// number, else the text itself.
void ArgumentOf(const std::string& token, RValue* out) {
    RValue_InitUnset(out);
    if (!token.empty() && token[0] == '"') {
        const std::string inner = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
        RValue_SetStringCopy(out, inner.c_str());
        return;
    }
    if (token == "global") {
        out->kind = KIND_OBJECT;
        out->obj = GC_GetGlobalObject();
        return;
    }
    int32_t kind = 0;
    const int32_t asset = Asset_FindByName(token.c_str(), &kind);
    if (asset >= 0) {
        RValue_InitRef(out, 0x1000000 + kind, asset);
        return;
    }
    if (token == "true" || token == "false") {
        out->kind = KIND_BOOL;
        out->real = token == "true" ? 1.0 : 0.0;
        return;
    }
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    if (end && *end == '\0' && end != token.c_str()) {
        out->kind = KIND_REAL;
        out->real = number;
        return;
    }
    RValue_SetStringCopy(out, token.c_str());
}

std::string ExceptionText(const RValue* thrown) {
    std::string text = "ERROR : ";
    if (RValue_GetKind(thrown) == KIND_OBJECT && thrown->obj) {
        const RValue* message = thrown->obj->FindVarByName("message");
        if (message && RValue_GetKind(message) == KIND_STRING) text += ValueText(message);
        text += "\n";
        const RValue* trace = thrown->obj->FindVarByName("stacktrace");
        if (trace && RValue_GetKind(trace) == KIND_ARRAY) {
            for (int32_t i = 0; i < RValue_ArrayLength(trace); ++i) {
                const RValue* line = RValue_ArrayElementPtr(trace, i);
                if (RValue_GetKind(line) == KIND_STRING) text += ValueText(line);
                text += "\n";
            }
        }
    } else {
        text += "\n";
    }
    return text;
}

bool Contains(const char* name, const char* word) { return name && std::strstr(name, word) != nullptr; }

}  // namespace

// ---- the log ------------------------------------------------------------------------------------

void DebugLog_Trim(std::string* text, size_t limit) {
    if (text->size() <= limit) return;
    const size_t excess = text->size() - limit;
    for (size_t i = 0; i < text->size(); ++i) {
        const size_t end = BreakEnd(*text, i);
        if (!end) continue;
        if (end > excess) {
            text->erase(0, end);
            return;
        }
        i = end - 1;
    }
}

void DebugLog_Append(const char* text) {
    if (!text) return;
    std::lock_guard<std::recursive_mutex> lock(g_logLock);
    g_log += text;
    DebugLog_Trim(&g_log, kDebugLogBytes);
}

std::string DebugLog_Text() {
    std::lock_guard<std::recursive_mutex> lock(g_logLock);
    return g_log;
}

void DebugLog_Clear() {
    std::lock_guard<std::recursive_mutex> lock(g_logLock);
    g_log.clear();
}

// ---- commands -----------------------------------------------------------------------------------

std::vector<std::string> DebugConsole_Tokenise(const char* text) {
    std::vector<std::string> tokens;
    if (!text) return tokens;
    const char* p = text;
    while (*p) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p > start) tokens.emplace_back(start, size_t(p - start));
    }
    return tokens;
}

void DebugConsole_Execute(const std::vector<std::string>& tokens, bool quiet) {
    KV_ASSERT(Thread_IsMain());
    if (tokens.empty()) return;
    const char* word = tokens[0].c_str();
    int32_t id = -1;
    if (!Function_Find(word, &id) || id < 0) {
        const int32_t script = Script_FindByName(word);
        if (script >= 0) {
            id = 100000 + script;
        } else {
            const int32_t variable = BuiltinVar_Find(word);
            if (variable >= 0) {
                RValue value;
                RValue_InitUnset(&value);
                BuiltinVar_Get(Globals(), variable, ARRAY_WHOLE_VALUE_INDEX, value);
                if (!quiet) GameConsole.Output("%s\n", ValueText(&value).c_str());
                RValue_Release(&value);
            } else if (!quiet) {
                GameConsole.Output("ERROR : unknown command \"%s\"\n", word);
            }
            return;
        }
    }
    std::vector<RValue> args(tokens.size());
    args[0].kind = KIND_REAL;
    args[0].flags = 0;
    args[0].real = double(id);
    for (size_t i = 1; i < tokens.size(); ++i) ArgumentOf(tokens[i], &args[i]);
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    RValue_InitUnset(&result);
    std::string text;
    try {
        const int32_t execute = Function_FindBuiltin("script_execute");
        if (execute < 0) throw std::runtime_error("no script_execute");
        Function_CallByIndex(Globals(), Globals(), result, int(args.size()), execute, pointers.data());
        text = ValueText(&result);
    } catch (const ZZKVLException& e) {
        text = ExceptionText(&e.value);
    } catch (...) {
        text = "ERROR : unhandled exception";
    }
    if (!quiet) GameConsole.Output("%s\n", text.c_str());
    RValue_Release(&result);
    for (RValue& a : args) RValue_Release(&a);
}

std::vector<std::string> DebugConsole_BuildCandidates(const char* word) {
    KV_ASSERT(Thread_IsMain());
    std::vector<std::string> out;
    if (!word) return out;
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        const char* name = nullptr;
        Function_GetByIndex(i, &name, nullptr, nullptr);
        if (name && name[0] != '@' && (name[0] == '\0' || name[1] != '@') && Contains(name, word))
            out.emplace_back(name);
    }
    for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
        const char* name = BuiltinVar_GetName(i);
        if (Contains(name, word)) out.emplace_back(name);
    }
    for (int32_t i = 0; i < g_ObjectCount; ++i)
        if (Object_Exists(i) && Contains(Object_GetName(i), word)) out.emplace_back(Object_GetName(i));
    for (uint32_t i = 0; i < g_Wad.stringCount; ++i) {
        const char* text = nullptr;
        uint32_t length = 0;
        if (!Wad_GetStringEntry(i, &text, &length) || !Contains(text, word)) continue;
        if (std::strpbrk(text, " \r\n@")) continue;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    const size_t n = std::strlen(word);
    std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        const bool pa = a.compare(0, n, word) == 0, pb = b.compare(0, n, word) == 0;
        if (pa != pb) return pa;
        if (a.size() != b.size()) return a.size() < b.size();
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    });
    return out;
}

const std::vector<std::string>& DebugConsole_History() {
    KV_ASSERT(Thread_IsMain());
    return g_history;
}

void DebugConsole_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_history.clear();
    g_historyCursor = -1;
}

void DebugConsole_Submit(const char* line) {
    KV_ASSERT(Thread_IsMain());
    const std::vector<std::string> tokens = DebugConsole_Tokenise(line);
    g_historyCursor = -1;
    if (tokens.empty()) return;
    g_history.emplace_back(line);
    GameConsole.Output(">%s\n", line);
    DebugConsole_Execute(tokens, false);
}

std::string DebugConsole_Recall(bool up) {
    KV_ASSERT(Thread_IsMain());
    const int32_t n = int32_t(g_history.size());
    if (n == 0) return {};
    if (g_historyCursor < 0) g_historyCursor = n - 1;
    else if (up) g_historyCursor = g_historyCursor == 0 ? n - 1 : g_historyCursor - 1;
    else g_historyCursor = g_historyCursor == n - 1 ? 0 : g_historyCursor + 1;
    return g_history[size_t(g_historyCursor)];
}

// ---- the window ---------------------------------------------------------------------------------

namespace {

class KVLogWindow final : public KVDebugWindowBase {
public:
    KVLogWindow() : KVDebugWindowBase("Log", kWindowLog) {}
    void Draw() override;

private:
    static int Callback(ImGuiInputTextCallbackData* data);
    // The word before the cursor, back to and with the white space before it.
    static int WordStart(const ImGuiInputTextCallbackData* data) {
        int start = data->CursorPos;
        while (start > 0) {
            --start;
            if (std::isspace(static_cast<unsigned char>(data->Buf[start]))) break;
        }
        return start;
    }
    void Complete(ImGuiInputTextCallbackData* data);

    bool scrollToBottom_ = true, focusInput_ = true, scrollToSelection_ = false, popupOpen_ = false;
    char input_[1024] = {};
    int chosen_ = -1, selected_ = -1, lastWordLength_ = -1;
    std::vector<std::string> candidates_;
    ImVec2 inputCorner_{}, inputSize_{};
    bool focused_ = false;
};

void KVLogWindow::Complete(ImGuiInputTextCallbackData* data) {
    const int start = WordStart(data);
    const std::string word(data->Buf + start, size_t(data->CursorPos - start));
    if (word.size() < 2 || int(word.size()) == lastWordLength_) return;
    lastWordLength_ = int(word.size());
    candidates_ = DebugConsole_BuildCandidates(word.c_str());
    if (!candidates_.empty()) {
        popupOpen_ = true;
        selected_ = 0;
        focusInput_ = true;
    }
}

int KVLogWindow::Callback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<KVLogWindow*>(data->UserData);
    switch (data->EventFlag) {
        case ImGuiInputTextFlags_CallbackCompletion: self->Complete(data); break;
        case ImGuiInputTextFlags_CallbackHistory: {
            const bool up = data->EventKey == ImGuiKey_UpArrow;
            if (self->popupOpen_ && !self->candidates_.empty()) {
                const int n = int(self->candidates_.size());
                self->selected_ = ((up ? self->selected_ - 1 : self->selected_ + 1) % n + n) % n;
                self->scrollToSelection_ = true;
            } else {
                const std::string line = DebugConsole_Recall(up);
                if (!line.empty()) {
                    data->DeleteChars(0, data->BufTextLen);
                    data->InsertChars(0, line.c_str());
                }
            }
            break;
        }
        case ImGuiInputTextFlags_CallbackAlways:
            if (!self->popupOpen_) break;
            if (self->chosen_ == -1) {
                self->Complete(data);
                break;
            }
            if (self->chosen_ >= 0 && self->chosen_ < int(self->candidates_.size())) {
                const int start = WordStart(data);
                data->DeleteChars(start, data->CursorPos - start);
                data->InsertChars(start, self->candidates_[size_t(self->chosen_)].c_str());
            }
            self->popupOpen_ = false;
            self->chosen_ = self->selected_ = -1;
            break;
        default: break;
    }
    return 0;
}

void KVLogWindow::Draw() {
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    // Below where the frame-time window first appears, so that both show.
    ImGui::SetNextWindowPos(ImVec2(60, 84), ImGuiCond_FirstUseEver);
    const bool visible = ImGui::Begin("console", &open);
    if (visible) {
        std::lock_guard<std::recursive_mutex> lock(g_logLock);
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::BeginChild("scrolling", ImVec2(0, -(style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing())));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
        ImGui::TextUnformatted(g_log.c_str(), g_log.c_str() + g_log.size());
        if (scrollToBottom_) ImGui::SetScrollHereY(1.0f);
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::Separator();
        if (ImGui::IsWindowAppearing() || focusInput_) {
            ImGui::SetKeyboardFocusHere();
            focusInput_ = false;
        }
        ImGui::PushItemWidth(-12 * style.ItemSpacing.x);
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                    ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
        if (popupOpen_) flags |= ImGuiInputTextFlags_AlwaysOverwrite;
        if (ImGui::InputText("##Console", input_, sizeof input_, flags, Callback, this)) {
            if (popupOpen_) {
                chosen_ = selected_;
            } else {
                scrollToBottom_ = true;
                DebugConsole_Submit(input_);
                input_[0] = '\0';
                focusInput_ = true;
                popupOpen_ = false;
                selected_ = -1;
            }
        }
        ImGui::PopItemWidth();
        if (chosen_ != -1) ImGui::SetKeyboardFocusHere(-1);
        inputCorner_ = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
        inputSize_ = ImGui::GetItemRectSize();
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && !ImGui::IsAnyItemActive() &&
            !ImGui::IsMouseClicked(0)) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
                popupOpen_ = false;
                chosen_ = selected_ = -1;
                input_[0] = '\0';
            }
            ImGui::SetKeyboardFocusHere(-1);
        }
        ImGui::SameLine();
        if (ImGui::Button("Clear")) g_log.clear();
        ImGui::SameLine();
        if (ImGui::Button("Copy")) ImGui::LogToClipboard();
    }
    StoreCollapsed();
    focused_ = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootWindow);
    ImGui::End();
    if (popupOpen_ && visible) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::SetNextWindowPos(inputCorner_);
        ImGui::SetNextWindowSize(ImVec2(inputSize_.x - 60, 4 * ImGui::GetFrameHeightWithSpacing()));
        const ImGuiWindowFlags popup = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                                       ImGuiWindowFlags_NoNavFocus;
        ImGui::Begin("input_popup", nullptr, popup);
        ImGui::PushAllowKeyboardFocus(false);
        for (size_t i = 0; i < candidates_.size(); ++i) {
            ImGui::PushID(int(i));
            const bool isSelected = int(i) == selected_;
            if (ImGui::Selectable(candidates_[i].c_str(), isSelected)) chosen_ = int(i);
            if (isSelected && scrollToSelection_) {
                ImGui::SetScrollHereY(0.5f);
                scrollToSelection_ = false;
            }
            ImGui::PopID();
        }
        ImGui::PopAllowKeyboardFocus();
        const bool popupFocused = ImGui::IsWindowFocused();
        ImGui::End();
        ImGui::PopStyleVar();
        if (!popupFocused && !focused_) popupOpen_ = false;
    }
}

}  // namespace

std::unique_ptr<KVDebugWindowBase> MakeLogWindow() { return std::make_unique<KVLogWindow>(); }
