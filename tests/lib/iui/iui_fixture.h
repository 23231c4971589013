// The immediate-mode UI library in a test process: the recording device as
// the draw tests start it, the runner's builtins and input state, the
// library's link table (from its links.def, as the game's table lists it) and
// a data file that carries its code entries, script assets and binders, a
// white sprite for its boxes and two fonts of fixed widths. The library is
// called as a host calls it: through the global methods its binders made,
// with a host instance as self, where its state lives.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "kvl/kvl.h"
#include "lib/iui/iui.h"
#include "runner/code/builtins.h"
#include "runner/draw/font.h"
#include "runner/draw/text.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/input/input_state.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/world/instance.h"
#include "runner/world/time_source.h"
#include "support/library_runtime.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"

class IuiTest : public DrawRecordTest {
protected:
    // Fonts of the data file: every character 10 pixels wide and 12 high, and
    // one whose "M" has no width.
    static constexpr int32_t kEvenFont = 0, kNoWidthFont = 1;

    void SetUp() override {
        DrawRecordTest::SetUp();
        Loader::Reset();
        RuntimeState_Reset();
        IO_Init();
        IO_SetSystemKeyReader([](int32_t vk) { return Held().count(vk) > 0; });
        Held().clear();
        IO_Update();
    }
    void TearDown() override {
        for (CInstance* h : hosts_) delete h;
        hosts_.clear();
        IO_SetSystemKeyReader(nullptr);
        IO_Shutdown();
        Graphics_Flush();
        VertexBuffer_FreeAll();  // the batch hosts' buffers
        TextureLoadManager::Reset();
        Text_FreeDefaultFont();
        Font_Init();
        Texture_FreeAll();
        TimeSource_Shutdown();
        RuntimeState_Reset();
        Loader::Reset();
        DrawRecordTest::TearDown();
    }

    // The description's lines of the library: code entries by code index,
    // the functions as script assets, the binders as global scripts.
    static std::string LibraryLines() {
        std::string code, scripts, globs;
#define LINK_GLOBAL_SCRIPT(asset)                 \
    code += "code kvl_GlobalScript_" #asset "\n"; \
    globs += "glob kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name)                  \
    code += "code kvl_Script_" #name "\n"; \
    scripts += "script " #name " kvl_Script_" #name "\n";
#include "lib/iui/links.def"
        return code + scripts + globs;
    }
    // A font of the description whose listed characters advance `shift`
    // pixels ("M" by `mShift`); its glyphs are cut from the white page, so
    // that its draws reach the device and can be counted.
    static std::string FontLines(const char* name, int32_t shift, int32_t mShift) {
        std::string out = std::string("font ") + name + " size=12 sheet=0\n";
        for (int32_t c = 32; c < 127; ++c)
            out += "glyph " + std::to_string(c) + " 0,0," + std::to_string(shift) + ",12 " +
                   std::to_string(c == 'M' ? mShift : shift) + " 0\n";
        return out;
    }

    // Loads the data file and runs the binders.
    void Start() {
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        builder_ = CLinkTableBuilder();
#define LINK_GLOBAL(name) builder_.Global(&iui::v_##name);
#include "lib/iui/links.def"
#define LINK_VARIABLE(name) builder_.Variable(&iui::v_##name);
#define LINK_BUILTIN(name) builder_.Builtin(&iui::b_##name);
#define LINK_BUILTIN_NAMED(name, text) builder_.Builtin(&iui::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) builder_.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) builder_.Code("kvl_Script_" #name, kvl_Script_##name, &iui::r_##name);
#include "lib/iui/links.def"
        builder_.Install();

        // The white sprite's page: 4 x 4 opaque white.
        const std::string page = ::testing::TempDir() + "iui_white.png";
        const std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
        ASSERT_TRUE(PNG_WriteFile(page.c_str(), white.data(), 4, 4));
        const std::string text = "header version=17 project=\"iui_tests\" rooms=0 speed=60\n" + LibraryLines() +
                                 "texture_page file=" + page + " width=4 height=4\n" +
                                 "page_entry 0 source=0,0,4,4 target=0,0,4,4 size=4,4\n" +
                                 "sprite spr_white size=4,4 origin=0,0 bbox=0,0,3,3 frames=0\n" +
                                 FontLines("fnt_even", 10, 10) + FontLines("fnt_no_width", 10, 0) + "room r0\n";
        std::string error;
        global_ = LibraryRuntime_Load(text, image_, error);
        ASSERT_NE(global_, nullptr) << error;
        try {
            ASSERT_TRUE(Script_Prepare());
        } catch (const kvl::Exception& e) {
            FAIL() << "start-up raised: " << LibraryRuntime_ErrorMessage(e.value);
        }
        Graphics_Flush();
        Rec().ClearLog();
    }

    // A host instance, freed after the test.
    CInstance* NewHost() {
        hosts_.push_back(new CInstance(100001 + int32_t(hosts_.size())));
        return hosts_.back();
    }
    // A host that ran iui_init and has the white sprite, which is its
    // checkbox's tick too.
    CInstance* InitHost() {
        CInstance* h = NewHost();
        Call(h, iui::v_iui_init);
        kvl::Field(h, iui::v_spr_uiwhitepixel) = 0;
        kvl::Field(h, iui::v_spr_uicheck) = 0;
        return h;
    }
    // One frame of the host: the input sampled, its elements, the end.
    void HostFrame(CInstance* h, const std::function<void()>& elements) {
        Frame();
        Call(h, iui::v_iui_update_io);
        Call(h, iui::v_iui_begin);
        elements();
        Call(h, iui::v_iui_end);
    }

    // A function of the library through the global method its binder made,
    // called by the host as a script calls it.
    template <class... A>
    kvl::Value Call(ZZObjectBase* host, const CodeLinkVarRef& function, A&&... args) {
        kvl::Value method = kvl::Global(function);
        return Builtin(host, "method_call", method, Array(host, std::forward<A>(args)...));
    }
    // The message of the error a call raised ("" when none).
    template <class... A>
    std::string Raised(ZZObjectBase* host, const CodeLinkVarRef& function, A&&... args) {
        try {
            Call(host, function, std::forward<A>(args)...);
        } catch (const kvl::Exception& e) {
            return LibraryRuntime_ErrorMessage(e.value);
        }
        return "";
    }
    template <class... A>
    kvl::Value Array(ZZObjectBase* host, A&&... items) {
        kvl::Value a = Builtin(host, "array_create", 0);
        (Builtin(host, "array_push", a, kvl::Value(std::forward<A>(items))), ...);
        return a;
    }
    // A builtin by name, as the host's script calls it.
    template <class... A>
    kvl::Value Builtin(ZZObjectBase* host, const char* name, A&&... args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        return LibraryRuntime_Builtin(host, index, {kvl::Value(std::forward<A>(args))...});
    }
    static std::string Text(const kvl::Value& v) { return v.Text() ? v.Text() : ""; }
    // The array's elements as numbers.
    static std::vector<double> Numbers(const kvl::Value& a) {
        std::vector<double> out;
        for (int32_t i = 0; i < kvl::Length(a).AsInt(); ++i) out.push_back(kvl::At(a, i).AsReal());
        return out;
    }

    // ---- input, as the window delivers it; Frame() starts the next frame
    static std::set<int32_t>& Held() {
        static std::set<int32_t> held;
        return held;
    }
    static void KeyDown(int32_t vk) {
        Held().insert(vk);
        IO_OnKeyDown(vk, false);
    }
    static void KeyUp(int32_t vk) {
        Held().erase(vk);
        IO_OnKeyUp(vk);
    }
    static void Type(uint16_t c) { IO_OnChar(c); }
    static void MouseAt(int32_t x, int32_t y) { IO_OnMouseMove(x, y); }
    static void Press(int32_t x, int32_t y) { IO_OnMouseButtonDown(1, x, y); }
    static void Release(int32_t x, int32_t y) { IO_OnMouseButtonUp(1, x, y); }
    // One step of a mouse sequence: the pointer moved, and the left button
    // left as it was, pressed or released there.
    enum ButtonChange { kStay, kDown, kUp };
    static void Pointer(int32_t x, int32_t y, ButtonChange change) {
        MouseAt(x, y);
        if (change == kDown) Press(x, y);
        if (change == kUp) Release(x, y);
    }
    static void Frame() { IO_Update(); }

    // ---- what reached the device
    // The draws a piece of code made, as batches of vertices.
    std::vector<DrawnBatch> DrawnBy(const std::function<void()>& draw) {
        Graphics_Flush();
        Rec().ClearLog();
        draw();
        return Drawn();
    }
    // The vertices of every batch, one after another.
    static std::vector<DrawnVertex> All(const std::vector<DrawnBatch>& batches) {
        std::vector<DrawnVertex> out;
        for (const DrawnBatch& b : batches) out.insert(out.end(), b.vertices.begin(), b.vertices.end());
        return out;
    }
    static bool Same(const std::vector<DrawnVertex>& a, const std::vector<DrawnVertex>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    }
    // The box each draw of a sprite or glyph covers (six vertices each), and
    // its colour.
    struct Quad {
        float x1, y1, x2, y2;
        uint32_t colour;
        bool operator==(const Quad&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Quad& q) {
            return os << "(" << q.x1 << ", " << q.y1 << ")-(" << q.x2 << ", " << q.y2 << ") #" << std::hex << q.colour
                      << std::dec;
        }
    };
    static std::vector<Quad> Quads(const std::vector<DrawnBatch>& batches) {
        const std::vector<DrawnVertex> all = All(batches);
        EXPECT_EQ(all.size() % 6, 0u);
        std::vector<Quad> out;
        for (size_t at = 0; at + 6 <= all.size(); at += 6) {
            Quad q{1e9f, 1e9f, -1e9f, -1e9f, all[at].colour};
            for (size_t i = at; i < at + 6; ++i) {
                q.x1 = std::min(q.x1, all[i].x), q.y1 = std::min(q.y1, all[i].y);
                q.x2 = std::max(q.x2, all[i].x), q.y2 = std::max(q.y2, all[i].y);
            }
            out.push_back(q);
        }
        return out;
    }
    // An engine colour as the device receives it: opaque, red in the low byte.
    static uint32_t Opaque(const kvl::Value& colour, uint32_t alpha = 0xFF) {
        return uint32_t(colour.AsInt64() & 0xFFFFFF) | alpha << 24;
    }

    // WadFixture's resets, without its test.
    struct Loader : WadFixture {
        using WadFixture::Reset;
    };

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    ZZObjectBase* global_ = nullptr;
    std::vector<CInstance*> hosts_;
};
