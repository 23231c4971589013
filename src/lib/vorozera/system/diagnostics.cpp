// The library's three reports: a trace line, a loud message (the log, and a
// message box where someone can see it) and the error that ends the game
// unless a try block catches it. Each joins all its arguments into one text.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The arguments behind a prefix: a real number with four decimals, anything
// else in its string form.
kvl::Value JoinForTrace(const kvl::Frame& f, const kvl::Args& args, int32_t count, const kvl::Value& prefix) {
    kvl::Value text = prefix;
    for (int32_t i = 0; i < count; ++i) {
        kvl::Value part;
        if (f.Call(b_is_real, args[i])) part = f.Call(b_string_format, args[i], 0, 4);
        else part = f.Call(b_string, args[i]);
        text += part;
    }
    return text;
}

}  // namespace

// function __vorozera_trace() { show_debug_message(joined with "VorozeraDX: "); }
KVL_SCRIPT(kvl_Script___vorozera_trace) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    kvl::Value text = (f.Line(3), JoinForTrace(f, args, argc, "VorozeraDX: "_k));
    f.Line(4), f.Call(b_show_debug_message, text);
    return f.Return();
}

// function __vorozera_loud() { the same line behind "Vorozera Deluxe:\n", logged and shown }
// show_message logs and never waits without a display, so a headless run
// goes on.
KVL_SCRIPT(kvl_Script___vorozera_loud) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    kvl::Value text = (f.Line(3), JoinForTrace(f, args, argc, "Vorozera Deluxe:\n"_k));
    f.Line(4), f.Call(b_show_debug_message, text);
    f.Line(5), f.Call(b_show_message, text);
    return f.Return();
}

// function __vorozera_error() { log the message indented under its prefix, then show_error(..., true) }
KVL_SCRIPT(kvl_Script___vorozera_error) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    kvl::Value message = ""_k;
    for (int32_t i = 0; i < argc; ++i) {
        kvl::Value part = (f.Line(4), f.Call(b_string, args[i]));
        message += part;
    }
    kvl::Value indented = (f.Line(6), f.Call(b_string_replace_all, message, "\n"_k, "\n          "_k));
    f.Line(7), f.Call(b_show_debug_message, "Vorozera Deluxe 9.3.5: "_k + indented);
    f.Line(8), f.Call(b_show_error, " \nVorozera Deluxe 9.3.5:\n"_k + message + "\n "_k, true);
    return f.Return();
}
