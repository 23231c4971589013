// What the model answers about its laid-out text: the box of a page or of
// the whole text widened by the element's paddings on the sides the padding
// flags name, its size, pages and per-page counts. A page index is checked
// first, with the library's message naming the valid range; the text and
// glyph-data getters are switched off in this build and say so.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The page checks every query taking a page index makes first.
void CheckPage(kvl::Frame& f, const kvl::Value& page) {
    if (f.Line(2), page < 0)
        f.Call(kvl_Script___vorozera_error, "Page index "_k, page, " doesn't exist. Minimum page index is 0"_k);
    if (f.Line(3), page >= f.Self(v___pages)) {
        kvl::Value last = f.Self(v___pages) - 1;
        f.Call(kvl_Script___vorozera_error, "Page index "_k, page, " doesn't exist. Maximum page index is "_k, last);
    }
}

// The page record of a checked index.
kvl::Value CheckedPage(kvl::Frame& f, const kvl::Value& page) {
    CheckPage(f, page);
    kvl::Value pages = (f.Line(4), f.Self(v___pages_array));
    return kvl::At(pages, page);
}

}  // namespace

// static __get_bbox = function(page, padding_l, padding_t, padding_r, padding_b)
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_bbox) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value left, top, right, bottom;
    if (f.Line(2), !args[0].IsUndefined()) {
        kvl::Value page = CheckedPage(f, args[0]);
        f.Line(5), left = f.Of(page, v___min_x);
        top = f.Of(page, v___min_y);
        right = f.Of(page, v___max_x);
        bottom = f.Of(page, v___max_y);
    } else {
        f.Line(7), left = f.Self(v___min_x);
        top = f.Self(v___min_y);
        right = f.Self(v___max_x);
        bottom = f.Self(v___max_y);
    }
    // Each padding widens the one side its flag names, else the opposite.
    if (f.Line(9), f.Self(v___pad_bbox_l)) left -= args[1];
    else right += args[1];
    if (f.Line(10), f.Self(v___pad_bbox_t)) top -= args[2];
    else bottom += args[2];
    if (f.Line(11), f.Self(v___pad_bbox_r)) right += args[3];
    else left -= args[3];
    if (f.Line(12), f.Self(v___pad_bbox_b)) bottom += args[4];
    else top -= args[4];
    return f.Line(13), f.Return(f.Struct(v_left, left, v_top, top, v_right, right, v_bottom, bottom));
}

// static __get_bbox_revealed = function(page, first, last, padding...): needs
// the glyph-data getter.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_bbox_revealed) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error,
                      "Getting the revealed glyph bounding box requires VOROZERA_ALLOW_GLYPH_DATA_GETTER to be set to <true>"_k);
    return f.Return();
}

// static __get_page_array = function(): the pages themselves.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_page_array) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___pages_array));
}

// static __get_page_count = function()
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_page_count) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___pages));
}

// static __get_text = function(page): the text getter is switched off.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_text) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    CheckPage(f, args[0]);
    f.Line(5), f.Call(kvl_Script___vorozera_error,
                      "Cannot get text, VOROZERA_ALLOW_TEXT_GETTER = <false>\n"
                      "Please set VOROZERA_ALLOW_TEXT_GETTER to <true> to get text"_k);
    return f.Return();
}

// static __get_glyph_data = function(index, page): the page's answer.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_glyph_data) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value page = CheckedPage(f, args[1]);
    return f.Line(5), f.Return(f.CallMember(page, v___get_glyph_data, args[0]));
}

// static __get_wrapped = function()
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_wrapped) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___wrapped));
}

// static __get_line_count = function(page)
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_line_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value page = CheckedPage(f, args[0]);
    return f.Line(5), f.Return(f.Of(page, v___line_count));
}

// static __get_glyph_count = function(page): the page's glyphs, its
// closing one left out.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_glyph_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value page = CheckedPage(f, args[0]);
    return f.Line(5), f.Return(f.Of(page, v___glyph_count) - 1);
}

// static __get_glyph_data_grid = function(page): needs the glyph-data getter.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_glyph_data_grid) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    CheckPage(f, args[0]);
    f.Line(5), f.Call(kvl_Script___vorozera_error,
                      "Getting glyph data requires VOROZERA_ALLOW_GLYPH_DATA_GETTER to be set to <true>"_k);
    return f.Return();
}
