// Text elements built into models over a small font, for the layout's and
// the element's tests. The font "t": a space 5 wide, letters, digits and
// punctuation 10 wide, "." 1 wide, Hebrew 10 (and 12 for U+05D1), two CJK
// ideographs 10; every glyph of font height 10 but for the digits 1 to 4
// (15, 16, 31 and 30.5); "q" has a left offset of 3. Elements are made with
// the library's constructor, and the settings whose setters come later are
// written into their fields.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera_fixture.h"
#include "runner/core/gc.h"
#include "support/font_record_builder.h"

class VorozeraLayoutTest : public VorozeraTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        StartWith(Data{});
    }
    // The library started with the data, the font made and set as default.
    void StartWith(const Data& data) {
        StartLibrary(data);
        vorozera::ClearPageWriterRecordForTests();
        FontRecordBuilder font("t");
        auto glyph = [&](int32_t code, double advance, double fontHeight = 10, double left = 0) {
            font.Glyph(code, {.width = advance, .height = 10, .separation = advance, .font_height = fontHeight,
                              .negated_x_offset = left});
        };
        glyph(' ', 5);
        glyph('.', 1);
        for (int32_t c = '!'; c <= '~'; ++c)
            if (c != '.') glyph(c, 10, c >= '1' && c <= '4' ? kDigitHeights[c - '1'] : 10, c == 'q' ? 3 : 0);
        glyph(0x5D0, 10);
        glyph(0x5D1, 12);
        glyph(0x4E2D, 10);
        glyph(0x6587, 10);
        font.Build();
        Call(kvl_Script_vorozera_font_set_default, "t"_k);
    }
    static constexpr double kDigitHeights[] = {15, 16, 31, 30.5};

    kvl::Frame& F() {
        if (!frame_) frame_ = std::make_unique<kvl::Frame>(global_, global_, "layout test");
        return *frame_;
    }
    void TearDown() override {
        frame_.reset();
        VorozeraTest::TearDown();
    }

    // A new element of the text (and unique id).
    kvl::Value Element(const std::string& text, const kvl::Value& id = kvl::Value()) {
        return F().New(vorozera::r___vorozera_class_element, kvl::String(text.c_str()), id);
    }
    void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
        Builtin("variable_struct_set", s, kvl::String(name), v);
    }
    static kvl::Value Get(const kvl::Value& s, const CodeLinkVarRef& ref) { return Member(s, ref); }
    static ZZObjectBase* Obj(const kvl::Value& v) { return v.AsObject(); }
    // What wrap(width, height) will store.
    void Wrap(const kvl::Value& e, double width, double height = -1) {
        Set(e, "__wrap_apply", width >= 0);
        Set(e, "__wrap_max_width", width);
        Set(e, "__wrap_max_height", height);
    }
    // What fit_to_box(width, height, max_scale) will store.
    void FitToBox(const kvl::Value& e, double width, double height, double maxScale = 1) {
        Wrap(e, width, height);
        Set(e, "__wrap_no_pages", true);
        Set(e, "__wrap_max_scale", maxScale);
    }
    // element.build(true), then its model.
    kvl::Value Build(const kvl::Value& e, bool freeze = true) {
        F().CallMember(e, vorozera::v_build, freeze);
        return Get(e, vorozera::v___model);
    }
    // The build's error message ("" when it raises none).
    std::string BuildError(const kvl::Value& e) {
        try {
            Build(e);
        } catch (const kvl::Exception& ex) {
            return Message(ex.value);
        }
        return "";
    }

    // The generator state, and its grids as the last build left them.
    kvl::Value Gen() { return Member(System(), vorozera::v___generator_state); }
    double Cell(const CodeLinkVarRef& grid, double x, int32_t y) {
        return Builtin("ds_grid_get", Member(Gen(), grid), x, double(y)).AsReal();
    }
    double GenReal(const CodeLinkVarRef& field) { return Member(Gen(), field).AsReal(); }
    double Glyph(double x, int32_t entry) { return Cell(vorozera::v___glyph_grid, x, entry); }
    double Word(double x, int32_t entry) { return Cell(vorozera::v___word_grid, x, entry); }
    double Line(double x, int32_t entry) { return Cell(vorozera::v___line_grid, x, entry); }
    // The glyph ranges of the words, first to last.
    std::vector<std::pair<double, double>> Words() {
        std::vector<std::pair<double, double>> out;
        for (double w = 0; w < GenReal(vorozera::v___word_count); ++w)
            out.push_back({Word(w, vorozera::WORD_FIRST_GLYPH), Word(w, vorozera::WORD_LAST_GLYPH)});
        return out;
    }
    // A page of a model.
    kvl::Value Page(const kvl::Value& model, int32_t p) { return kvl::At(Get(model, vorozera::v___pages_array), p); }

private:
    std::unique_ptr<kvl::Frame> frame_;
};
