// objTutorial's Draw End: the current page's entries; a page holding an entry
// that waits for the console raises waiting_console (from 0 only: once the
// console has been switched, no later page waits).
#include "game/story/story.h"

using namespace scripts;

// var entries = content_in_pages[current_page].contents;
// for (var i = 0; i < array_length(entries); i++) {
//     var e = entries[i];
//     if (e.wait_console && waiting_console == 0) waiting_console = 1;
// }
KVL_EVENT(kvl_Object_objTutorial_Draw_73) {
    kvl::Frame f(self, other);
    kvl::Value pages = f.Self(v_content_in_pages);
    if (f.Line(1), kvl::Length(pages) == 0) return;
    kvl::Value page = kvl::At(pages, f.Self(v_current_page));
    kvl::Value entries = f.Of(page, v_contents);
    const int32_t n = kvl::Length(entries).AsInt();
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value e = (f.Line(4), kvl::At(entries, i));
        if (f.Of(e, v_wait_console) == true && f.Self(v_waiting_console) == 0) f.Self(v_waiting_console) = 1;
    }
}
