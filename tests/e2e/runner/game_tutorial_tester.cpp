// The tutorial tester of e2e_game_tutorial: the default game's data file with
// this tester placed in the start-up room (the start-up object taken away
// before it boots). It writes small tutorial files beside the data file and
// prints, as "> " lines (data/game_tutorial.expected): the pages init builds
// from them, the special form under a fixed seed, the bad files, num_to_roman,
// and then, stepping the page state machine on the fixed clock with Enter and
// the wheel fed as the window would feed them, when each page turns, and
// what a page draws (pixels of the application surface).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/runner/game_runner.h"
#include "e2e/runner/game_tutorial_tester.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/input/input_state.h"

namespace {

CodeLinkBuiltinRef ub_random_set_seed = {"random_set_seed", 0};
CodeLinkBuiltinRef ub_surface_getpixel_ext = {"surface_getpixel_ext", 0};

std::string g_dir;  // the data file's folder, where "tutorial/..." is read

void WriteTutorial(const std::string& name, const std::string& bytes) {
    std::ofstream(g_dir + "/tutorial/" + name, std::ios::binary) << bytes;
}

kvl::Value NewTutorial(const kvl::Frame& f) { return f.Call(b_instance_create_depth, 0, 0, 0, objTutorial); }

// init's error, or "" when it raised none.
std::string Init(const kvl::Frame& f, const kvl::Value& t, const std::string& file, double delay, bool special) {
    try {
        kvl::TryBlock block;
        f.CallMember(t, v_init, kvl::String(("tutorial/" + file).c_str()), delay, special);
        return "";
    } catch (const kvl::Exception& e) {
        kvl::Value error(e.value);
        return "error: " + Str(f, error);
    }
}

// The pages as [backward: entry entry ...], an entry as x,y "text" (W when
// it waits for the console), the special form's delay after the page.
std::string Pages(const kvl::Frame& f, const kvl::Value& t) {
    kvl::Value pages = f.Of(t, v_content_in_pages);
    std::string out;
    for (int32_t i = 0; i < kvl::Length(pages).AsInt(); ++i) {
        kvl::Value page = kvl::At(pages, i);
        out += std::string(i ? " " : "") + "[" + (f.Of(page, v_backward).AsBool() ? "back" : "no back") + ":";
        kvl::Value entries = f.Of(page, v_contents);
        for (int32_t j = 0; j < kvl::Length(entries).AsInt(); ++j) {
            kvl::Value e = kvl::At(entries, j);
            out += " " + Str(f, f.Of(e, v_x)) + "," + Str(f, f.Of(e, v_y)) + " " + Show(f, f.Of(e, v_str)) +
                   (f.Of(e, v_wait_console).AsBool() ? " W" : "");
        }
        kvl::Value delay = f.Of(page, v_delay);
        out += "; delay " + Show(f, delay) + "]";
    }
    return out.empty() ? "no pages" : out;
}

void PageCases(const kvl::Frame& f) {
    WriteTutorial("kinds.csv", "1,1,2,a\n0,3,4,b\n0,5,6,c\n2,7,8,d\n3,9,10,e\n0,11,12,f\n");
    WriteTutorial("first0.csv", "0,1,2,a\n0,3,4,b\n1,5,6,c\n");
    WriteTutorial("marks.csv", "1,0,0,a#b$c\n");
    WriteTutorial("special.csv", "0,one#two\n2,three\n");
    WriteTutorial("short.csv", "1,1,2,a\n0,3,4\n");
    WriteTutorial("short_special.csv", "0,a\n1\n");
    WriteTutorial("empty.csv", "");
    WriteTutorial("word.csv", "x,1,2,a\nnine,3,4,b\n");
    const struct {
        const char* file;
        bool special;
    } cases[] = {{"kinds.csv", false}, {"first0.csv", false},       {"marks.csv", false}, {"word.csv", false},
                 {"special.csv", true}, {"short.csv", false}, {"short_special.csv", true}, {"empty.csv", false},
                 {"none.csv", false}};
    for (const auto& c : cases) {
        f.Call(ub_random_set_seed, 7);
        kvl::Value t = NewTutorial(f);
        const int32_t events = kvl::Length(Member(f, kvl::Global(analytics::v___tallyClient), "eventQueue")).AsInt();
        std::string error = Init(f, t, c.file, 0, c.special);
        kvl::Value queue = Member(f, kvl::Global(analytics::v___tallyClient), "eventQueue");
        std::string tracked = "nothing tracked";
        if (kvl::Length(queue).AsInt() > events) {
            kvl::Value event = kvl::At(queue, events);
            tracked = std::string(Member(f, event, "eventName").Text()) + " " +
                      Show(f, Member(f, Member(f, event, "props"), "file"));
        }
        Print(f, std::string(c.file) + (c.special ? " special" : "") + ": " +
                     (error.empty() ? Pages(f, t) : error) + "; " + tracked);
        f.Call(b_instance_destroy, t);
    }
    // The special form's places are x then y, drawn once each at load.
    f.Call(ub_random_set_seed, 7);
    std::string drawn;
    for (int32_t i = 0; i < 2; ++i) {
        kvl::Value x = f.Call(b_irandom_range, 0, 200);
        kvl::Value y = f.Call(b_irandom_range, 0, 450);
        drawn += (i ? " " : "") + Str(f, x) + "," + Str(f, y);
    }
    Print(f, "seed 7 draws " + drawn);

    kvl::Value t = NewTutorial(f);
    std::string romans;
    for (double n : {4.0, 9.0, 14.0, 1994.0, 0.0, -3.0, 2.7, 3999.0}) {
        kvl::Value r = f.CallMember(t, v_num_to_roman, n);
        romans += (romans.empty() ? "" : ", ") + Str(f, kvl::Value(n)) + " " + Show(f, r);
    }
    Print(f, "num_to_roman: " + romans);
    f.Call(b_instance_destroy, t);
}

// ---- stepping on the fixed clock

using Step = std::function<bool(const kvl::Frame&)>;  // true: done, go on
std::vector<Step> g_steps;
size_t g_next = 0;

void Then(Step s) { g_steps.push_back(std::move(s)); }

// A run of one tutorial: the input fed each step (seen by the next step's
// End Step, as a key the window reports), what it prints, and its end.
struct Run {
    kvl::Value t;
    int32_t step = 0;
    double began = 0;  // current_time when the tutorial was made
    std::string log;
    double lastState = 2;
    double lastPage = 0;
    bool visible = false;
};

double Seconds(const kvl::Frame& f, const Run& r) {
    kvl::Value now = f.Self(v_current_time);
    return (now.AsReal() - r.began) / 1000;
}
std::string Time(double s) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

// input(run, f): the keys of this step; notes each change of state and page.
void Play(const std::string& title, const std::string& file, double delay, bool special, bool developer,
          int32_t steps, std::function<void(const kvl::Frame&, Run&)> input) {
    auto run = std::make_shared<Run>();
    Then([=](const kvl::Frame& f) {
        if (run->step == 0) {
            run->t = NewTutorial(f);
            Init(f, run->t, file, delay, special);
            if (developer) f.Of(run->t, v_tutorial_developer) = true;
            kvl::Value now = f.Self(v_current_time);
            run->began = now.AsReal();
        }
        ++run->step;
        if (!Exists(f, run->t)) {
            Print(f, title + ":" + run->log + "; destroyed at " + Time(Seconds(f, *run)));
            return true;
        }
        const double state = f.Of(run->t, v_state).AsReal(), page = f.Of(run->t, v_current_page).AsReal();
        if (!run->visible && f.Of(run->t, v_image_alpha).AsReal() > 0) {
            run->visible = true;
            run->log += " " + Time(Seconds(f, *run)) + " visible";
        }
        if (state != run->lastState || page != run->lastPage) {
            const char* names[] = {"shown", "turning", "appearing"};
            run->log += " " + Time(Seconds(f, *run)) + " " + names[static_cast<int>(state)] + " page " +
                        Str(f, kvl::Value(page)) + " alpha " + Time(f.Of(run->t, v_image_alpha).AsReal());
            run->lastState = state;
            run->lastPage = page;
        }
        if (run->step > steps) {
            Print(f, title + ":" + run->log + "; at " + Time(Seconds(f, *run)) + " still on page " +
                         Str(f, kvl::Value(page)) + ", waiting_console " + Str(f, f.Of(run->t, v_waiting_console)) +
                         ", alpha " + Time(f.Of(run->t, v_image_alpha).AsReal()));
            f.Call(b_instance_destroy, run->t);
            return true;
        }
        input(f, *run);
        return false;
    });
}

void Enter() {
    IO_OnKeyDown(13, false);
    IO_OnKeyUp(13);
}

void StateMachine() {
    WriteTutorial("three_one.csv", "1,0,0,a\n0,0,0,b\n0,0,0,c\n1,0,0,d\n");
    WriteTutorial("back.csv", "1,0,0,a\n2,0,0,b\n1,0,0,c\n1,0,0,d\n");
    WriteTutorial("console.csv", "1,0,0,a\n3,0,0,b\n3,0,0,c\n");
    WriteTutorial("pause.csv", "2,a\n2,b\n");
    // Enter every step: a three-entry page turns once 2.75 s have passed
    // and it is opaque, a one-entry page once it is opaque.
    Play("Enter held, three entries then one", "three_one.csv", 0, false, false, 600,
         [](const kvl::Frame&, Run&) { Enter(); });
    // The wheel and Enter, one input a shown page: down, up (back to the
    // first), down, down, up (refused for 30 steps: the second page cannot
    // be returned to), Enter, up (back to the third), Enter, Enter (the end).
    Play("wheel", "back.csv", 0, false, false, 900, [](const kvl::Frame& f, Run& r) {
        enum { kEnter, kDown, kUp };
        static const int32_t plan[] = {kDown, kUp, kDown, kDown, kUp, kEnter, kUp, kEnter, kEnter};
        static size_t next = 0;
        static int32_t tries = 0;
        if (f.Of(r.t, v_state).AsReal() != 0 || next >= std::size(plan)) {
            if (tries) ++next, tries = 0;
            return;
        }
        if (++tries > 30) {
            r.log += " (refused)";
            ++next, tries = 0;
            return;
        }
        switch (plan[next]) {
            case kEnter: Enter(); break;
            case kDown: IO_OnWheelDown(); break;
            default: IO_OnWheelUp(); break;
        }
    });
    // Waiting for the console: Enter is ignored until the console is
    // switched; the later waiting page does not wait.
    Play("console", "console.csv", 0, false, false, 400, [](const kvl::Frame& f, Run& r) {
        if (r.step == 200) {
            Lib(f, v_switch_console, 1);
            Lib(f, v_switch_console, 0);
        }
        Enter();
    });
    // A special page's pause of 2 s after Enter, also after the last page.
    Play("special pauses", "pause.csv", 0, true, false, 600, [](const kvl::Frame&, Run&) { Enter(); });
    // The developer form stays on its last page.
    Play("developer", "three_one.csv", 0, false, true, 600, [](const kvl::Frame&, Run&) { Enter(); });
    // A start delay of 5: nothing moves before.
    Play("start delay 5", "three_one.csv", 5, false, false, 360, [](const kvl::Frame&, Run&) {});
    // A file without rows: the tutorial ends at its first step.
    Play("empty file", "empty.csv", 0, false, false, 60, [](const kvl::Frame&, Run&) {});
    // What the last frame drew: the red of a pixel of the application
    // surface (read before this frame draws), as a share of the panel's red
    // drawn whole, in tenths.
    WriteTutorial("draw.csv", "1,0,0,x\n0,300,0,y\n0,0,300,z\n");
    Play("drawing", "draw.csv", 0, false, false, 200, [](const kvl::Frame& f, Run& r) {
        static double full = 0;
        static int32_t tipAt = -1;
        auto red = [&f](int32_t x, int32_t y) {
            kvl::Value pixel = f.Call(ub_surface_getpixel_ext, f.Self(v_application_surface), x, y);
            return static_cast<double>(pixel.AsInt64() & 0xFF);
        };
        auto share = [&](int32_t x, int32_t y) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", full > 0 ? red(x, y) / full : -1);
            return std::string(text);
        };
        kvl::Value began = f.Of(r.t, v_last_switch_time);
        kvl::Value now = f.Self(v_current_time);
        const double t = began.AsReal() < 0 ? -1 : (now.AsReal() - began.AsReal()) / 1000;
        // Entry i fades in from i seconds for 0.75 s: at 0.375 s the first
        // is at half the page's opacity (which is then 23 steps of 0.03),
        // the others unseen; at 1.75 s the first two whole, the third unseen.
        static bool at0375 = false, at175 = false;
        static double early[3] = {0, 0, 0};
        static double pageAlpha = 0;
        if (!at0375 && t >= 0.375 + 1 / 60.0) {
            at0375 = true;
            early[0] = red(100, 60), early[1] = red(400, 60), early[2] = red(100, 360);
            pageAlpha = f.Of(r.t, v_image_alpha).AsReal() - 0.03;  // the alpha of the frame read
        }
        if (!at175 && t >= 1.75 + 1 / 60.0) {
            at175 = true;
            full = red(100, 60);
            char text[96];
            std::snprintf(text, sizeof text, " [0.375 s: %.1f %.1f %.1f of the page's opacity]",
                          early[0] / full / pageAlpha, early[1] / full / pageAlpha, early[2] / full / pageAlpha);
            r.log += text;
            r.log += " [1.75 s: " + share(100, 60) + " " + share(400, 60) + " " + share(100, 360) + "]";
        }
        if (f.Of(r.t, v_state).AsReal() == 0 && tipAt < 0) {
            // A text narrower than 200 pixels: the panel is 200 wide.
            r.log += " [shown: 190 " + share(190, 60) + ", 210 " + share(210, 60) + "]";
            kvl::Value tip = f.Call(b_instance_create_depth, 0, 0, 0, AssetRef(REFTYPE_OBJECT, objTip));
            // Held at half opacity: its End Step eases alpha between these.
            f.Of(tip, v_alpha) = 0.5;
            f.Of(tip, v_alpha_fr) = 0.5;
            f.Of(tip, v_alpha_aim) = 0.5;
            tipAt = r.step;
        }
        if (tipAt > 0 && r.step == tipAt + 2) {
            r.log += " [overlay alpha 0.5: " + share(100, 60) + ", third " + share(100, 360) + "]";
            f.Call(b_instance_destroy, AssetRef(REFTYPE_OBJECT, objTip));
        }
    });
    Then([](const kvl::Frame& f) {
        Print(f, "done");
        f.Call(b_game_end);
        return true;
    });
}

}  // namespace

void TutorialTester_AddLinks(CLinkTableBuilder& b) { b.Builtin(&ub_random_set_seed).Builtin(&ub_surface_getpixel_ext); }

KVL_EVENT(kvl_Object_obj_tutorial_tester_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_instance_destroy, objInit);
    const char* dir = std::getenv("TUTORIAL_TEST_DIR");
    g_dir = dir ? dir : ".";
    PageCases(f);
    StateMachine();
}

KVL_EVENT(kvl_Object_obj_tutorial_tester_Step_0) {
    kvl::Frame f(self, other);
    while (g_next < g_steps.size()) {
        if (!g_steps[g_next](f)) return;
        ++g_next;
    }
}
