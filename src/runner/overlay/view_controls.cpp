#include "runner/overlay/view_controls.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_text.h"
#include "runner/debug/debug_overlay.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/debug_callbacks.h"
#include "runner/io/json.h"
#include "runner/sprite/sprite.h"

namespace {

constexpr size_t kEditBytes = 1024;

// A reference's value for this frame, released when it goes.
struct Reading {
    RValue value;
    bool readable;
    explicit Reading(int32_t ref) {
        RValue_InitUnset(&value);
        readable = ref >= 0 && DebugRef_Get(ref, &value);
    }
    ~Reading() { RValue_Release(&value); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

std::string TextOf(const RValue* v) {
    TextBlock text;
    RValue_AppendText(&text.pos, &text.start, &text.capacity, v);
    return text.text();
}

// A text cut to at most `limit` bytes without splitting a character.
std::string CutText(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void StoreReal(int32_t ref, double x) {
    RValue v;
    v.kind = KIND_REAL;
    v.flags = 0;
    v.real = x;
    DebugRef_Set(ref, &v);
}

bool IsLabelled(DebugControlKind kind) {
    switch (kind) {
        case DebugControlKind::Button:
        case DebugControlKind::SameLine:
        case DebugControlKind::Text:
        case DebugControlKind::TextSeparator: return false;
        default: return true;
    }
}

// The sprite, frame and page entry two references name, when they can be drawn.
struct SpriteFrame {
    CSprite* sprite = nullptr;
    int32_t frame = 0;
    const TexturePageEntry* entry = nullptr;
    TexturePage* page = nullptr;
};

bool FindFrame(int32_t spriteRef, int32_t frameRef, SpriteFrame* out) {
    Reading sprite(spriteRef), frame(frameRef);
    if (!sprite.readable || !frame.readable) return false;
    out->sprite = Sprite_Get(RValue_ToInt32(&sprite.value));
    if (!out->sprite || out->sprite->numFrames <= 0 || !out->sprite->pageEntries) return false;
    const int32_t index = RValue_ToInt32(&frame.value);
    // A negative frame names no frame: nothing is read for it.
    if (index < 0) return false;
    out->frame = index % out->sprite->numFrames;
    if (out->frame >= out->sprite->pageEntryCount) return false;
    out->entry = out->sprite->pageEntries[out->frame];
    if (!out->entry) return false;
    out->page = Texture_Get(TPE_TextureId(*out->entry));
    return out->page && out->page->texture;
}

ImVec4 FromPacked(uint32_t c) {
    return ImVec4(float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float((c >> 16) & 0xFF) / 255,
                  float((c >> 24) & 0xFF) / 255);
}

void DrawSprite(const DBGControl* c, bool button) {
    const int32_t spriteRef = button ? c->ref2 : c->ref;
    const int32_t frameRef = button ? int32_t(c->numbers[0]) : c->ref2;
    SpriteFrame f;
    Reading callback(button ? c->ref : -1);
    const bool ok =
        FindFrame(spriteRef, frameRef, &f) && (!button || (callback.readable && Value_IsCallable(&callback.value)));
    ImGui::BeginDisabled(!ok);
    if (ok) {
        const TexturePageEntry& e = *f.entry;
        const int32_t tw = std::max<int32_t>(e.targetWidth, 1), th = std::max<int32_t>(e.targetHeight, 1);
        const double* n = c->numbers + (button ? 1 : 0);
        const int32_t width = n[0] > 0 ? int32_t(n[0]) : tw;
        const int32_t height = n[1] > 0 ? int32_t(n[1]) : th * width / tw;
        const ImVec2 start = ImGui::GetCursorPos();
        const float texelW = f.page->texelWidth, texelH = f.page->texelHeight;
        auto* texture = reinterpret_cast<ImTextureID>(f.page->texture);
        if (!button) {
            ImGui::Text("%s - frame %d/%d", f.sprite->name ? f.sprite->name : "", f.frame, f.sprite->numFrames);
            const ImVec2 at = ImGui::GetCursorPos();
            ImGui::SetCursorPos(ImVec2(at.x + e.targetX, at.y + e.targetY));
            ImGui::Image(texture, ImVec2(float(width), float(height)), ImVec2(e.sourceX * texelW, e.sourceY * texelH),
                         ImVec2((e.sourceX + tw) * texelW, (e.sourceY + th) * texelH));
        } else {
            int32_t x = int32_t(n[2]), y = int32_t(n[3]), pw = int32_t(n[4]), ph = int32_t(n[5]);
            if (pw <= 0) pw = tw;
            if (ph <= 0) ph = th;
            if (x + pw > tw) pw = tw - x;
            if (y + ph > th) ph = th - y;
            ImGui::SetCursorPos(ImVec2(start.x + e.targetX + (x > tw ? 0 : x), start.y + e.targetY + (y > th ? 0 : y)));
            ImGui::PushID(c);
            if (ImGui::ImageButton(texture, ImVec2(float(width), float(height)),
                                   ImVec2((e.sourceX + x) * texelW, (e.sourceY + y) * texelH),
                                   ImVec2((e.sourceX + x + pw) * texelW, (e.sourceY + y + ph) * texelH), -1,
                                   FromPacked(uint32_t(c->numbers[7])), FromPacked(uint32_t(int64_t(c->numbers[8])))))
                DebugButtonCallback_Queue(&callback.value, nullptr);
            ImGui::PopID();
        }
        ImGui::SetCursorPos(ImVec2(start.x + float(width), start.y + float(height)));
    } else {
        ImGui::TextUnformatted(button ? "##" : "Unable to evaluate");
    }
    ImGui::EndDisabled();
}

void DrawSlider(const DBGControl* c, const char* id) {
    Reading r(c->ref);
    const bool integer = c->kind == DebugControlKind::SliderInt;
    const double value = r.readable ? RValue_ToReal(&r.value) : 0.0;
    const double lo = c->numbers[0], hi = c->numbers[1], step = c->numbers[2];
    ImGui::BeginDisabled(!r.readable);
    if (step > 0) {
        int position = DebugSlider_Position(value, lo, step);
        char shown[64];
        if (integer) std::snprintf(shown, sizeof shown, "%d", RValue_ToInt32(&r.value));
        else std::snprintf(shown, sizeof shown, "%.3f", value);
        if (ImGui::SliderInt(id, &position, 0, DebugSlider_LastPosition(lo, hi, step), shown))
            StoreReal(c->ref, DebugSlider_ValueAt(position, lo, step, integer));
    } else if (integer) {
        int v = r.readable ? RValue_ToInt32(&r.value) : 0;
        if (ImGui::SliderInt(id, &v, Double_TruncToInt32(lo), Double_TruncToInt32(hi), "%d")) StoreReal(c->ref, v);
    } else {
        float v = float(value);
        if (ImGui::SliderFloat(id, &v, float(lo), float(hi), "%.3f")) StoreReal(c->ref, double(v));
    }
    ImGui::EndDisabled();
}

void DrawControl(const DBGControl* c) {
    char id[32];
    std::snprintf(id, sizeof id, "##%p", static_cast<const void*>(c));
    const bool labelled = IsLabelled(c->kind) && c->kind != DebugControlKind::SpriteButton;
    if (labelled) {
        ImGui::TextUnformatted(c->label.c_str());
        ImGui::NextColumn();
    }
    switch (c->kind) {
        case DebugControlKind::Button: {
            Reading r(c->ref);
            const bool callable = r.readable && Value_IsCallable(&r.value);
            ImGui::BeginDisabled(!callable);
            if (ImGui::Button(c->label.c_str(), ImVec2(float(c->numbers[0]), float(c->numbers[1]))) && callable)
                DebugButtonCallback_Queue(&r.value, nullptr);
            ImGui::EndDisabled();
            break;
        }
        case DebugControlKind::CheckBox: {
            Reading r(c->ref);
            bool state = r.readable && RValue_ToBool(&r.value);
            ImGui::BeginDisabled(!r.readable);
            if (ImGui::Checkbox(id, &state)) {
                RValue v;
                v.kind = KIND_BOOL;
                v.flags = 0;
                v.real = state ? 1.0 : 0.0;
                DebugRef_Set(c->ref, &v);
            }
            ImGui::EndDisabled();
            break;
        }
        case DebugControlKind::Colour: {
            Reading r(c->ref);
            const uint32_t packed = uint32_t(r.readable ? RValue_ToInt32(&r.value) : -1);
            float rgb[3] = {float(packed & 0xFF) / 255, float((packed >> 8) & 0xFF) / 255,
                            float((packed >> 16) & 0xFF) / 255};
            ImGui::BeginDisabled(!r.readable);
            if (ImGui::ColorEdit3(id, rgb)) {
                const uint32_t out = (packed & 0xFF000000u) | uint32_t(rgb[0] * 255) | (uint32_t(rgb[1] * 255) << 8) |
                                     (uint32_t(rgb[2] * 255) << 16);
                RValue v;
                v.kind = KIND_INT64;
                v.flags = 0;
                v.i64 = int64_t(out);
                DebugRef_Set(c->ref, &v);
            }
            ImGui::EndDisabled();
            break;
        }
        case DebugControlKind::DropDown:
        case DebugControlKind::DropDownValues: {
            Reading r(c->ref);
            std::vector<std::string> labels = c->labels;
            std::vector<double> numbers;
            if (c->kind == DebugControlKind::DropDown) DebugDropDown_Parse(c->text, &labels, &numbers);
            int row = DebugDropDown_Row(c, r.readable, &r.value);
            std::vector<const char*> items;
            for (const std::string& l : labels) items.push_back(l.c_str());
            ImGui::BeginDisabled(!r.readable);
            if (ImGui::Combo(id, &row, items.data(), int(items.size()), 4)) DebugDropDown_Choose(c, row);
            ImGui::EndDisabled();
            break;
        }
        case DebugControlKind::SameLine: ImGui::SameLine(0, -1); break;
        case DebugControlKind::Slider:
        case DebugControlKind::SliderInt: DrawSlider(c, id); break;
        case DebugControlKind::Sprite: DrawSprite(c, false); break;
        case DebugControlKind::SpriteButton: DrawSprite(c, true); break;
        case DebugControlKind::Text: {
            if (c->ref < 0) {
                ImGui::TextUnformatted(c->text.c_str());
                break;
            }
            Reading r(c->ref);
            ImGui::TextUnformatted(r.readable ? TextOf(&r.value).c_str() : "Unable to evaluate");
            break;
        }
        case DebugControlKind::TextSeparator: {
            std::string text = c->text;
            if (c->ref >= 0) {
                Reading r(c->ref);
                text = r.readable ? TextOf(&r.value) : "Unable to evaluate";
            }
            // Dear ImGui 1.86 has no separator text: the text at its alignment over a line.
            const float avail = ImGui::GetContentRegionAvail().x;
            const float width = ImGui::CalcTextSize(text.c_str()).x;
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * float(c->numbers[0])));
            ImGui::TextUnformatted(text.c_str());
            ImGui::Separator();
            break;
        }
        case DebugControlKind::TextInput: {
            Reading r(c->ref);
            char buffer[kEditBytes];
            const std::string shown = DebugTextInput_Text(&r.value, r.readable);
            std::memcpy(buffer, shown.c_str(), shown.size() + 1);
            ImGui::BeginDisabled(!r.readable);
            if (ImGui::InputText(id, buffer, kEditBytes - 1)) DebugTextInput_Store(c, buffer);
            ImGui::EndDisabled();
            break;
        }
        case DebugControlKind::Watch: {
            Reading r(c->ref);
            ImGui::TextUnformatted(r.readable ? TextOf(&r.value).c_str() : "Unable to evaluate");
            break;
        }
    }
    if (labelled) ImGui::NextColumn();
}

void DrawSection(DBGSection* section) {
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_AllowItemOverlap;
    if (section->open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    const bool open = ImGui::CollapsingHeader(section->name.c_str(), flags);
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(right - 122);
    if (ImGui::Button("Copy##foo", ImVec2(60, 20))) PlatformClipboard_SetText(DebugSection_CopyText(section).c_str());
    ImGui::SameLine(right - 60);
    if (ImGui::Button("Paste##foo", ImVec2(60, 20)) && PlatformClipboard_HasText())
        DebugSection_Paste(section, PlatformClipboard_GetText().c_str());
    if (!open) return;
    bool full = true;
    for (const auto& control : section->controls) {
        const bool wantsFull = !IsLabelled(control->kind);
        if (wantsFull != full) {
            ImGui::Columns(wantsFull ? 1 : 2, nullptr, true);
            full = wantsFull;
        }
        ImGui::PushID(control.get());
        DrawControl(control.get());
        ImGui::PopID();
    }
    if (!full) ImGui::Columns(1);
}

// A value as json-c's tree, through the same text json_stringify makes.
json_object* JsonOf(const RValue* value) { return json_tokener_parse(Json_Stringify(value, false).c_str()); }

// The references whose values a control copies.
std::vector<int32_t> CopiedRefs(const DBGControl* c) {
    switch (c->kind) {
        case DebugControlKind::CheckBox:
        case DebugControlKind::Colour:
        case DebugControlKind::DropDown:
        case DebugControlKind::DropDownValues:
        case DebugControlKind::Slider:
        case DebugControlKind::SliderInt:
        case DebugControlKind::TextInput: return {c->ref};
        case DebugControlKind::Sprite: return {c->ref, c->ref2};
        case DebugControlKind::SpriteButton: return {c->ref2, int32_t(c->numbers[0])};
        default: return {};
    }
}

}  // namespace

void DebugView_Draw(DBGView* view) {
    KV_ASSERT(Thread_IsMain());
    if (view->x != -1 || view->y != -1)
        ImGui::SetNextWindowPos(ImVec2(float(view->x), float(view->y)), ImGuiCond_Once, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(view->width), float(view->height)), ImGuiCond_Once);
    ImGui::SetNextWindowCollapsed(view->collapsed, ImGuiCond_Always);
    if (!view->visible) return;
    char title[256];
    std::snprintf(title, sizeof title, "%.200s##%p", view->name.c_str(), static_cast<void*>(view));
    if (ImGui::Begin(title, &view->visible)) {
        ImGui::BeginChild("##Sections", ImVec2(0, 0));
        for (const auto& section : view->sections) {
            ImGui::PushID(section.get());
            DrawSection(section.get());
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    view->collapsed = ImGui::IsWindowCollapsed();
    ImGui::End();
}

int32_t DebugSlider_LastPosition(double minimum, double maximum, double step) {
    KV_ASSERT(Thread_IsMain());
    return step > 0 ? Double_TruncToInt32((maximum - minimum) / step) : 0;
}
int32_t DebugSlider_Position(double value, double minimum, double step) {
    KV_ASSERT(Thread_IsMain());
    return step > 0 ? Double_TruncToInt32((value - minimum) / step) : 0;
}
double DebugSlider_ValueAt(int32_t position, double minimum, double step, bool integer) {
    KV_ASSERT(Thread_IsMain());
    if (integer) return double(Double_TruncToInt32(minimum) + Double_TruncToInt32(double(position) * step));
    return minimum + double(position) * step;
}

void DebugDropDown_Parse(const std::string& items, std::vector<std::string>* labels, std::vector<double>* values) {
    KV_ASSERT(Thread_IsMain());
    labels->clear();
    values->clear();
    double next = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = items.find(',', start);
        std::string item = items.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            next = std::atoi(item.c_str() + colon + 1);
            item.resize(colon);
        }
        labels->push_back(item);
        values->push_back(next);
        next += 1;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

int32_t DebugDropDown_Row(const DBGControl* c, bool readable, const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    if (!readable) return 0;
    if (c->kind == DebugControlKind::DropDown) {
        std::vector<std::string> labels;
        std::vector<double> numbers;
        DebugDropDown_Parse(c->text, &labels, &numbers);
        const double x = RValue_ToReal(value);
        for (size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == x) return int32_t(i);
        return 0;
    }
    for (size_t i = 0; i < c->values.size(); ++i)
        if (RValue_Compare(&c->values[i], value, 0.0, false) == 0) return int32_t(i);
    return 0;
}

bool DebugDropDown_Choose(const DBGControl* c, int32_t row) {
    KV_ASSERT(Thread_IsMain());
    if (row < 0) return false;
    if (c->kind == DebugControlKind::DropDown) {
        std::vector<std::string> labels;
        std::vector<double> numbers;
        DebugDropDown_Parse(c->text, &labels, &numbers);
        if (size_t(row) >= numbers.size()) return false;
        StoreReal(c->ref, numbers[size_t(row)]);
        return true;
    }
    if (size_t(row) >= c->values.size()) return false;
    return DebugRef_Set(c->ref, &c->values[size_t(row)]);
}

std::string DebugSection_CopyText(const DBGSection* section) {
    KV_ASSERT(Thread_IsMain());
    json_object* root = json_object_new_object();
    for (const auto& control : section->controls) {
        for (int32_t ref : CopiedRefs(control.get())) {
            const DebugRef* r = DebugRef_Find(ref);
            Reading value(ref);
            if (!r || !value.readable) continue;
            json_object_object_add(root, r->name.c_str(), JsonOf(&value.value));
        }
    }
    std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY);
    json_object_put(root);
    return text;
}

int32_t DebugSection_Paste(const DBGSection* section, const char* text) {
    KV_ASSERT(Thread_IsMain());
    json_object* root = text ? json_tokener_parse(text) : nullptr;
    int32_t stored = 0;
    if (root && json_object_is_type(root, json_type_object)) {
        json_object_object_foreach(root, key, tree) {
            for (const auto& control : section->controls) {
                for (int32_t ref : CopiedRefs(control.get())) {
                    const DebugRef* r = DebugRef_Find(ref);
                    if (!r || r->name != key) continue;
                    RValue v;
                    RValue_InitUnset(&v);
                    Json_ToValue(tree, &v);
                    if (DebugRef_Set(ref, &v)) ++stored;
                    RValue_Release(&v);
                }
            }
        }
    }
    if (root) json_object_put(root);
    return stored;
}

std::string DebugTextInput_Text(const RValue* value, bool readable) {
    KV_ASSERT(Thread_IsMain());
    if (!readable) return "0";
    if (RValue_GetKind(value) == KIND_UNSET) return "unset";
    return CutText(TextOf(value), kEditBytes - 1);
}

bool DebugTextInput_Store(const DBGControl* c, const char* text) {
    KV_ASSERT(Thread_IsMain());
    const char kind = c->text.empty() ? 's' : c->text[0];
    RValue v;
    RValue_InitUnset(&v);
    if (kind == 'd' || kind == 'i') {
        bool failed = false;
        v.kind = KIND_INT64;
        v.flags = 0;
        v.i64 = String_ToInt64(text, false, &failed);
    } else if (kind == 'f' || kind == 'g' || kind == 'r') {
        bool failed = false;
        v.kind = KIND_REAL;
        v.flags = 0;
        v.real = String_ToReal(text, false, &failed);
    } else {
        RValue_SetStringCopy(&v, text);
    }
    const bool stored = DebugRef_Set(c->ref, &v);
    RValue_Release(&v);
    return stored;
}
