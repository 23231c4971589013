// PlumeNumberToString: the text every writer gives a number it writes as
// text (writer.h, AppendNumber).
#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

using namespace plume;

// function PlumeNumberToString(value, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeNumberToString) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    const bool accurate = kvl::Value(args[1]).AsBool();
    return f.Line(1), f.Return(Guarded(f, [&] {
        WalkRoot root(args[0]);
        std::string text;
        AppendNumber(&text, root.get(), accurate);
        return kvl::String(text.c_str());
    }));
}

PLUME_BINDER(PlumeNumberToString)
