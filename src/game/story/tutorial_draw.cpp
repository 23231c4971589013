// objTutorial's Draw End: every entry of the current page, in file order, as
// a panel stretched behind its text and a waving heading above it
// ("TUTORIAL 3-2"; "EXTRA TUTORIAL B-II" in the developer form, in other
// colours). Entries of a page reached for the first time fade in one a
// second; the whole tutorial fades out while the hint overlay shows. A page
// holding an entry that waits for the console raises waiting_console (from 0
// only: once the console has been switched, no later page waits). The text
// is set by the rich-text library: the cached element of each text, drawn.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kBlack = 0;
constexpr int32_t kDeveloperHeading = 5850874;  // red 250, green 70, blue 89
constexpr int32_t kPanel = 64, kDeveloperPanel = 65;

// f(t, t0, t1): the smooth step of t from t0 to t1.
kvl::Value Ease(kvl::Frame& f, const kvl::Value& t, double t0, double t1) {
    kvl::Value s = f.Call(b_clamp, (t - t0) / (t1 - t0), 0, 1);
    return s * s * (3 - s * 2);
}

kvl::Value Heading(kvl::Frame& f, bool developer, int32_t page, int32_t i, int32_t n) {
    kvl::Value h;
    if (developer) {
        kvl::Value letter = f.Call(b_chr, page + 65);
        h = "[wave]EXTRA TUTORIAL "_k + letter;
    } else {
        h = f.Call(b_string, "[wave]TUTORIAL {0}"_k, page + 1);
    }
    if (n > 1) {
        kvl::Value number = i + 1;
        if (developer) number = f.Call(kvl_Script_objTutorial_num_to_roman, i + 1);
        kvl::Value part = f.Call(b_string, "-{0}"_k, number);
        h = h + part;
    }
    return h;
}

}  // namespace

KVL_EVENT(kvl_Object_objTutorial_Draw_73) {
    kvl::Frame f(self, other);
    kvl::Value pages = f.Self(v_content_in_pages);
    if (f.Line(1), kvl::Length(pages) == 0) return;  // the tutorial ends at its next step
    f.Call(kvl_Script_vorozera_anim_wave, 1, 0.05, 0.05);
    kvl::Value a = (f.Line(2), f.Self(v_image_alpha));
    kvl::Value m = 1;
    if (f.Call(b_instance_exists, AssetRef(REFTYPE_OBJECT, objTip))) {
        for (auto tip : f.With(AssetRef(REFTYPE_OBJECT, objTip))) m = 1 - f.Self(v_alpha);
    }
    a = a * m;
    kvl::Value page = (f.Line(3), kvl::At(pages, f.Self(v_current_page)));
    kvl::Value entries = f.Of(page, v_contents);
    const int32_t n = kvl::Length(entries).AsInt();
    kvl::Value developerValue = f.Self(v_tutorial_developer);
    const bool developer = developerValue == true;
    kvl::Value pageIndex = f.Self(v_current_page);
    kvl::Value length = f.CallMember(f.SelfValue(), v_current_page_length);
    kvl::Value whole = f.Self(v_current_page) != f.Self(v_page_visited) || length == 1;
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value e = (f.Line(4), kvl::At(entries, i));
        if (f.Of(e, v_wait_console) == true && f.Self(v_waiting_console) == 0) f.Self(v_waiting_console) = 1;
        kvl::Value t = (f.Line(5), (f.Self(v_current_time) - f.Self(v_last_switch_time)) / 1000);
        kvl::Value ea = a * Ease(f, t, i * 1.0, i * 1.0 + 0.75);
        if (whole) ea = a;
        kvl::Value text = (f.Line(6), f.Call(kvl_Script_vorozera, f.Of(e, v_str), kvl::Undefined()));
        f.CallMember(text, vorozera::v_blend, kWhite, ea);
        f.CallMember(text, vorozera::v_starting_format, "fSYH12"_k, developer ? kWhite : kBlack);
        f.CallMember(text, vorozera::v_wrap, 600, -1, true);
        f.CallMember(text, vorozera::v_padding, 45, 35, 45, 50);
        f.CallMember(text, vorozera::v_align, 0, 0);
        kvl::Value width = (f.Line(7), f.CallMember(text, vorozera::v_get_width));
        kvl::Value panelWidth = f.Call(b_max, width, 200);
        kvl::Value height = f.CallMember(text, vorozera::v_get_height);
        kvl::Value sprite = AssetRef(REFTYPE_SPRITE, developer ? kDeveloperPanel : kPanel);
        f.Call(b_draw_sprite_stretched_ext, sprite, 0, f.Of(e, v_x), f.Of(e, v_y), panelWidth, height, kWhite, ea);
        f.Line(8), f.CallMember(text, vorozera::v_draw, f.Of(e, v_x), f.Of(e, v_y));
        kvl::Value h = (f.Line(9), Heading(f, developer, pageIndex.AsInt(), i, n));
        kvl::Value heading = f.Call(kvl_Script_vorozera, h, kvl::Undefined());
        f.CallMember(heading, vorozera::v_starting_format, "fMago"_k, developer ? kDeveloperHeading : kWhite);
        f.CallMember(heading, vorozera::v_blend, kWhite, ea);
        f.CallMember(heading, vorozera::v_sdf_shadow, 0, 0.3, 0, 2, 3);
        f.CallMember(heading, vorozera::v_padding, 45, 0, 0, 0);
        f.CallMember(heading, vorozera::v_align, 0, 0);
        kvl::Value y = f.Of(e, v_y) - 10;
        f.Line(10), f.CallMember(heading, vorozera::v_draw, f.Of(e, v_x), y);
    }
}
