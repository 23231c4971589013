// The page an element draws and the queries of its layout: page count, last
// page, wrap state, text, glyph data and counts of a page. page() clamps to
// the pages of the model cached now and never builds one; the queries build
// the model when missing and answer a fixed value when there is none
// (flushed element, empty text).
#include "lib/vorozera/element/regions.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The element's model, built when missing, or undefined.
kvl::Value Model(kvl::Frame& f) {
    kvl::Value element = f.SelfValue();
    kvl::Value model = f.CallMember(element, v___get_model, true);
    if (!f.Call(b_is_struct, model)) return kvl::Value();
    return model;
}

// The page argument when one was passed and it is not undefined, else the
// current page.
kvl::Value PageArgument(kvl::Frame& f, const kvl::Args& args, int32_t at) {
    if (kvl::Value(args.count()).AsInt() > at && !args[at].IsUndefined()) return args[at];
    return f.Self(v___page);
}

}  // namespace

// static page = function(n)
KVL_SCRIPT(kvl_Script___vorozera_class_element_page) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value old = (f.Line(2), f.Self(v___page));
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(3), f.CallMember(element, v___get_model, false));
    if (f.Line(4), !f.Call(b_is_struct, model)) {
        f.Line(5), f.Self(v___page) = 0;
    } else if (f.Line(6), args[0] < 0) {
        f.Line(7), f.Call(kvl_Script___vorozera_trace, "Warning! Cannot set a text element's page to less than 0"_k);
        f.Line(8), f.Self(v___page) = 0;
    } else if (f.Line(9), args[0] > f.CallMember(model, v___get_page_count) - 1) {
        kvl::Value count = (f.Line(10), f.CallMember(model, v___get_page_count));
        f.Self(v___page) = count - 1;
        kvl::Value page = (f.Line(11), f.Self(v___page));
        f.Call(kvl_Script___vorozera_trace, "Warning! Page "_k, args[0], " is too big. Valid pages are from 0 to "_k, page,
               " (pages are 0-indexed)"_k);
    } else {
        f.Line(13), f.Self(v___page) = args[0];
    }
    if (f.Line(15), f.Self(v___page) != old) {
        f.Self(v___bbox_dirty) = true;
        if (!model.IsUndefined()) f.Line(16), RefreshActiveRegionRange(f, model);
    }
    return f.Line(18), f.Return(element);
}

// static get_page = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_page) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___page));
}

// static get_pages = function(): retired.
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_pages) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error, ".get_pages() has been replaced by .get_page_count()"_k);
    return f.Return();
}

// static get_page_count = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_page_count) {
    kvl::Frame f(self, other, result);
    kvl::Value model = (f.Line(2), Model(f));
    if (f.Line(3), model.IsUndefined()) return f.Return(0);
    return f.Line(4), f.Return(f.CallMember(model, v___get_page_count));
}

// static on_last_page = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_on_last_page) {
    kvl::Frame f(self, other, result);
    kvl::Value element = f.SelfValue();
    kvl::Value count = (f.Line(2), f.CallMember(element, v_get_page_count));
    kvl::Value page = f.CallMember(element, v_get_page);
    kvl::Value last = count - 1;
    return f.Line(3), f.Return(bool(page >= last));
}

// static get_wrapped = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_wrapped) {
    kvl::Frame f(self, other, result);
    kvl::Value model = (f.Line(2), Model(f));
    if (f.Line(3), model.IsUndefined()) return f.Return(false);
    return f.Line(4), f.Return(f.CallMember(model, v___get_wrapped));
}

// static get_text = function([page])
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_text) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 0);
    kvl::Value page = (f.Line(2), PageArgument(f, args, 0));
    kvl::Value model = (f.Line(3), Model(f));
    if (f.Line(4), model.IsUndefined()) return f.Return(0);
    return f.Line(5), f.Return(f.CallMember(model, v___get_text, page));
}

// static get_glyph_data = function(index, [page])
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_glyph_data) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 0);
    kvl::Value index;
    if (kvl::Value(args.count()).AsInt() > 0) index = args[0];
    kvl::Value page = (f.Line(2), PageArgument(f, args, 1));
    kvl::Value model = (f.Line(3), Model(f));
    if (f.Line(4), model.IsUndefined()) return f.Return(0);
    return f.Line(5), f.Return(f.CallMember(model, v___get_glyph_data, index, page));
}

// static get_glyph_count = function([page])
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_glyph_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 0);
    kvl::Value page = (f.Line(2), PageArgument(f, args, 0));
    kvl::Value model = (f.Line(3), Model(f));
    if (f.Line(4), model.IsUndefined()) return f.Return(0);
    return f.Line(5), f.Return(f.CallMember(model, v___get_glyph_count, page));
}

// static get_line_count = function([page])
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_line_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 0);
    kvl::Value page = (f.Line(2), PageArgument(f, args, 0));
    kvl::Value model = (f.Line(3), Model(f));
    if (f.Line(4), model.IsUndefined()) return f.Return(0);
    return f.Line(5), f.Return(f.CallMember(model, v___get_line_count, page));
}
