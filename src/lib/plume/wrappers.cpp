// The string wrappers: PlumeTo* runs a text writer into a temporary grow
// buffer and gives its text back as a string; PlumeFrom* copies a string into
// a temporary fixed buffer and runs a reader on it; PlumeFromINIFile reads a
// file. Every temporary buffer is deleted also when the writer or reader
// raises, and the error goes on to the caller.
#include "lib/plume/binder.h"

using namespace plume;

namespace {

constexpr int kFixed = 0, kGrow = 1, kString = 11, kText = 13;

// Runs body(buffer) and deletes the buffer after it, whether it returns or raises.
template <class Body>
kvl::Value WithBuffer(const kvl::Frame& f, const kvl::Value& buffer, Body&& body) {
    kvl::Value result;
    try {
        kvl::TryBlock block;
        result = body(buffer);
    } catch (const kvl::Exception& e) {
        kvl::Value error = e.value;
        f.Call(b_buffer_delete, buffer);
        kvl::Throw(error);
    }
    f.Call(b_buffer_delete, buffer);
    return result;
}

// buffer = buffer_create(1024, buffer_grow, 1); write(buffer); buffer_write(buffer, buffer_u8, 0);
// buffer_seek(buffer, buffer_seek_start, 0); return buffer_read(buffer, buffer_string);
// The text ends where the writer left the position: a byte it stepped back
// over (YAML's last line feed) is not part of it.
template <class Write>
kvl::Value ToString(kvl::Frame& f, Write&& write) {
    constexpr int kU8 = 1;
    kvl::Value buffer = (f.Line(2), f.Call(b_buffer_create, 1024, kGrow, 1));
    return WithBuffer(f, buffer, [&](const kvl::Value& b) {
        f.Line(3), write(b);
        f.Call(b_buffer_write, b, kU8, 0);
        f.Line(4), f.Call(b_buffer_seek, b, 0, 0);
        return f.Call(b_buffer_read, b, kString);
    });
}

// buffer = buffer_create(string_byte_length(text) + extra, buffer_fixed, 1);
// buffer_write(buffer, datatype, text); return read(buffer, buffer_get_size(buffer));
template <class Read>
kvl::Value FromString(kvl::Frame& f, const kvl::Value& text, int extra, int datatype, Read&& read) {
    kvl::Value length = (f.Line(2), f.Call(b_string_byte_length, text));
    kvl::Value buffer = f.Call(b_buffer_create, length.AsInt() + extra, kFixed, 1);
    return WithBuffer(f, buffer, [&](const kvl::Value& b) {
        f.Line(3), f.Call(b_buffer_write, b, datatype, text);
        kvl::Value size = (f.Line(4), f.Call(b_buffer_get_size, b));
        return read(b, size);
    });
}

kvl::Value Or(const kvl::Value& v, const kvl::Value& otherwise) { return v.IsUndefined() ? otherwise : v; }

}  // namespace

// function PlumeToCSV(array, cellDelimiter = ",", stringDelimiter = "\"", accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeToCSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value array = args[0], cell = (f.Line(1), Or(args[1], ","_k)), quote = Or(args[2], "\""_k);
    kvl::Value accurate = Or(args[3], false);
    return f.Return(ToString(f, [&](const kvl::Value& b) {
        f.Call(kvl_Script_PlumeBufferWriteCSV, b, array, cell, quote, accurate);
    }));
}

// function PlumeToKVL(value, alphabetizeStructs = false)
KVL_SCRIPT(kvl_Script_PlumeToKVL) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value value = args[0], sorted = (f.Line(1), Or(args[1], false));
    return f.Return(ToString(f, [&](const kvl::Value& b) { f.Call(kvl_Script_PlumeBufferWriteKVL, b, value, sorted); }));
}

// function PlumeToJSON(value, pretty = false, alphabetizeStructs = false, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeToJSON) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value value = args[0], pretty = (f.Line(1), Or(args[1], false)), sorted = Or(args[2], false);
    kvl::Value accurate = Or(args[3], false);
    return f.Return(ToString(f, [&](const kvl::Value& b) {
        f.Call(kvl_Script_PlumeBufferWriteJSON, b, value, pretty, sorted, accurate);
    }));
}

// function PlumeToQML(value, constructorDict, useInstanceofFallback = false, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeToQML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value value = args[0], dict = args[1], fallback = (f.Line(1), Or(args[2], false));
    kvl::Value accurate = Or(args[3], false);
    return f.Return(ToString(f, [&](const kvl::Value& b) {
        f.Call(kvl_Script_PlumeBufferWriteQML, b, value, dict, fallback, accurate);
    }));
}

// function PlumeToVDF(struct, alphabetizeStructs = false, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeToVDF) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value value = args[0], sorted = (f.Line(1), Or(args[1], false)), accurate = Or(args[2], false);
    return f.Return(ToString(f, [&](const kvl::Value& b) {
        f.Call(kvl_Script_PlumeBufferWriteVDF, b, value, sorted, accurate);
    }));
}

// function PlumeToXML(struct)
KVL_SCRIPT(kvl_Script_PlumeToXML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value value = args[0];
    return f.Return(ToString(f, [&](const kvl::Value& b) { f.Call(kvl_Script_PlumeBufferWriteXML, b, value); }));
}

// function PlumeToYAML(value, alphabetizeStructs = false, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeToYAML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value value = args[0], sorted = (f.Line(1), Or(args[1], false)), accurate = Or(args[2], false);
    return f.Return(ToString(f, [&](const kvl::Value& b) {
        f.Call(kvl_Script_PlumeBufferWriteYAML, b, value, sorted, accurate);
    }));
}

// function PlumeFromCSV(string, cellDelimiter = ",", stringDelimiter = "\"")
KVL_SCRIPT(kvl_Script_PlumeFromCSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value text = args[0], cell = (f.Line(1), Or(args[1], ","_k)), quote = Or(args[2], "\""_k);
    return f.Return(FromString(f, text, 1, kString, [&](const kvl::Value& b, const kvl::Value& size) {
        return f.Call(kvl_Script_PlumeBufferReadCSV, b, 0, size, cell, quote);
    }));
}

// function PlumeFromKVL(string)
KVL_SCRIPT(kvl_Script_PlumeFromKVL) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value& size) {
        return f.Call(kvl_Script_PlumeBufferReadKVL, b, 0, size);
    }));
}

// function PlumeFromINIString(string, option = true)
KVL_SCRIPT(kvl_Script_PlumeFromINIString) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value option = (f.Line(1), Or(args[1], true));
    return f.Return(FromString(f, args[0], 1, kText, [&](const kvl::Value& b, const kvl::Value& size) {
        return f.Call(kvl_Script_PlumeBufferReadINI, b, 0, size, option);
    }));
}

// function PlumeFromJSON(string)
KVL_SCRIPT(kvl_Script_PlumeFromJSON) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value&) {
        return f.Call(kvl_Script_PlumeBufferReadJSON, b, 0);
    }));
}

// function PlumeFromQML(string, constructorDict, option = false)
KVL_SCRIPT(kvl_Script_PlumeFromQML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value dict = args[1], option = (f.Line(1), Or(args[2], false));
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value&) {
        return f.Call(kvl_Script_PlumeBufferReadQML, b, dict, option, 0);
    }));
}

// function PlumeFromVDF(string)
KVL_SCRIPT(kvl_Script_PlumeFromVDF) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value& size) {
        return f.Call(kvl_Script_PlumeBufferReadVDF, b, 0, size);
    }));
}

// function PlumeFromXML(string)
KVL_SCRIPT(kvl_Script_PlumeFromXML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value& size) {
        return f.Call(kvl_Script_PlumeBufferReadXML, b, 0, size);
    }));
}

// function PlumeFromYAML(string, replaceKeywords = true, trackFieldOrder = false, tabSize = 2)
KVL_SCRIPT(kvl_Script_PlumeFromYAML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value keywords = (f.Line(1), Or(args[1], true)), order = Or(args[2], false), tab = Or(args[3], 2);
    return f.Return(FromString(f, args[0], 0, kText, [&](const kvl::Value& b, const kvl::Value&) {
        return f.Call(kvl_Script_PlumeBufferReadYAML, b, 0, keywords, order, tab);
    }));
}

// function PlumeFromINIFile(filename, option = true) {
//     if (!file_exists(filename)) show_error("Plume:\nPlumeFromINIFile():\nFile \"" + string(filename) +
//                                            "\" could not be found\n ", false);
//     ... read the loaded buffer as PlumeBufferReadINI(buffer, 0, buffer_get_size(buffer), option)
// }
// show_error raises, so a missing file is that error and nothing is returned.
KVL_SCRIPT(kvl_Script_PlumeFromINIFile) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value name = args[0], option = (f.Line(1), Or(args[1], true));
    if (f.Line(2), !f.Call(b_file_exists, name).AsBool()) {
        kvl::Value shown = f.Call(b_string, name);
        f.Call(b_show_error, "Plume:\nPlumeFromINIFile():\nFile \""_k + shown + "\" could not be found\n "_k, false);
        return f.Return(kvl::NewStruct());
    }
    kvl::Value buffer = (f.Line(3), f.Call(b_buffer_load, name));
    return f.Return(WithBuffer(f, buffer, [&](const kvl::Value& b) {
        kvl::Value size = f.Call(b_buffer_get_size, b);
        return f.Call(kvl_Script_PlumeBufferReadINI, b, 0, size, option);
    }));
}

PLUME_BINDER(PlumeToCSV)
PLUME_BINDER(PlumeToKVL)
PLUME_BINDER(PlumeToJSON)
PLUME_BINDER(PlumeToQML)
PLUME_BINDER(PlumeToVDF)
PLUME_BINDER(PlumeToXML)
PLUME_BINDER(PlumeToYAML)
PLUME_BINDER(PlumeFromCSV)
PLUME_BINDER(PlumeFromKVL)
PLUME_BINDER(PlumeFromINIString)
PLUME_BINDER(PlumeFromJSON)
PLUME_BINDER(PlumeFromQML)
PLUME_BINDER(PlumeFromVDF)
PLUME_BINDER(PlumeFromXML)
PLUME_BINDER(PlumeFromYAML)
PLUME_BINDER(PlumeFromINIFile)
