// The text readers of the data-format library on 1 and 10 MiB documents,
// each timed in interleaved pairs against a reference over the same bytes:
// JSON against json-c's json_tokener_parse_ex, XML against expat's parser,
// YAML against libyaml's event parser, and INI, VDF and KVL literal text
// against the JSON reader reading the same shape of data (sections of keys,
// nested blocks, statements of records).
#include <expat.h>
#include <json-c/json.h>
#include <yaml.h>

#include <cstdio>
#include <map>
#include <string>

#include "lib/plume/ini_reader.h"
#include "lib/plume/json_reader.h"
#include "lib/plume/literal.h"
#include "lib/plume/native.h"
#include "lib/plume/vdf_reader.h"
#include "lib/plume/xml_reader.h"
#include "lib/plume/yaml_reader.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "support/json_records.h"
#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

std::string XmlRecords(size_t bytes) {
    std::string t = "<?xml version=\"1.0\"?>\n<items>\n";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "<item id=\"%d\" x=\"%d.25\" alive=\"%s\"><name>item %d</name><tag/></item>\n", i, i,
                      i % 2 ? "true" : "false", i);
        t += r;
    }
    return t + "</items>\n";
}

std::string YamlRecords(size_t bytes) {
    std::string t;
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "- id: %d\n  name: item %d\n  x: %d.25\n  alive: %s\n  tags: [1, 2, t%d]\n", i, i, i,
                      i % 2 ? "true" : "false", i % 7);
        t += r;
    }
    return t;
}

// Sections of five keys, and the same as JSON structs of structs.
std::string IniSections(size_t bytes) {
    std::string t;
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "[s%d]\nid=%d\nname=item %d\nx=%d.25\nalive=1\ntag=t%d\n", i, i, i, i, i % 7);
        t += r;
    }
    return t + '\0';
}
std::string JsonSections(size_t bytes) {
    std::string t = "{";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "%s\"s%d\":{\"id\":%d,\"name\":\"item %d\",\"x\":%d.25,\"alive\":1,\"tag\":\"t%d\"}",
                      i ? "," : "", i, i, i, i, i % 7);
        t += r;
    }
    return t + "}";
}
// Blocks of five string pairs, and the same as JSON structs of strings.
std::string VdfBlocks(size_t bytes) {
    std::string t = "\"root\" {\n";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "\t\"s%d\" {\n\t\t\"id\" \"%d\"\n\t\t\"name\" \"item %d\"\n\t\t\"x\" \"%d.25\"\n"
                      "\t\t\"alive\" \"1\"\n\t\t\"tag\" \"t%d\"\n\t}\n", i, i, i, i, i % 7);
        t += r;
    }
    return t + "}\n";
}
std::string JsonStringBlocks(size_t bytes) {
    std::string t = "{\"root\":{";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r,
                      "%s\"s%d\":{\"id\":\"%d\",\"name\":\"item %d\",\"x\":\"%d.25\",\"alive\":\"1\",\"tag\":\"t%d\"}",
                      i ? "," : "", i, i, i, i, i % 7);
        t += r;
    }
    return t + "}}";
}

// Statements of records as KVL literal text, and the same as one JSON object.
std::string KvlRecords(size_t bytes) {
    std::string t;
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "r%d = {id: %d, name: \"item %d\", x: %d.25, alive: %s, tags: [1, 2, \"t%d\"]};\n",
                      i, i, i, i, i % 2 ? "true" : "false", i % 7);
        t += r;
    }
    return t;
}
std::string JsonNamedRecords(size_t bytes) {
    std::string t = "{";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r,
                      "%s\"r%d\":{\"id\":%d,\"name\":\"item %d\",\"x\":%d.25,\"alive\":%s,\"tags\":[1,2,\"t%d\"]}",
                      i ? "," : "", i, i, i, i, i % 2 ? "true" : "false", i % 7);
        t += r;
    }
    return t + "}";
}

void EnsureRuntime() {
    static const bool made = [] {
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
        return true;
    }();
    (void)made;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }


// Reads with the JSON reader; false when it raised.
bool Json(const std::string& text) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    int64_t end = 0;
    const bool ok = PlumeJson_Read(Bytes(text), int64_t(text.size()), 0, &v, &end);
    RValue_Release(&v);
    return ok;
}

template <class Subject, class Reference>
void Pair(benchmark::State& state, const std::string& row, const std::string& goal, Subject&& subject,
          Reference&& reference) {
    EnsureRuntime();
    BenchPairRows()[row].goal = goal;
    bool ok = true;
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] {
            ok = subject() && ok;
            GC_CollectFull();
        },
        reference);
    if (!ok) state.SkipWithError("the reader raised an error");
}

std::string Size(int64_t mib) { return std::to_string(mib) + " MiB"; }

void BM_Json(benchmark::State& state) {
    const std::string text = BenchJsonRecords(size_t(state.range(0)) * kMiB);
    Pair(state, "JSON / json-c json_tokener_parse_ex, " + Size(state.range(0)), "3", [&] { return Json(text); },
         [&] {
             json_tokener* tok = json_tokener_new();
             json_object* o = json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
             json_object_put(o);
             json_tokener_free(tok);
         });
}

void BM_Xml(benchmark::State& state) {
    const std::string text = XmlRecords(size_t(state.range(0)) * kMiB);
    Pair(
        state, "XML / expat XML_Parse, " + Size(state.range(0)), "3",
        [&] {
            RValue v{};
            v.kind = KIND_UNDEFINED;
            const bool ok = PlumeXml_Read(Bytes(text), int64_t(text.size()), 0, int64_t(text.size()), &v);
            RValue_Release(&v);
            return ok;
        },
        [&] {
            XML_Parser p = XML_ParserCreate(nullptr);
            XML_Parse(p, text.data(), int(text.size()), 1);
            XML_ParserFree(p);
        });
}

void BM_Yaml(benchmark::State& state) {
    const std::string text = YamlRecords(size_t(state.range(0)) * kMiB);
    Pair(
        state, "YAML / libyaml events, " + Size(state.range(0)), "3",
        [&] {
            YamlTokens tokens;
            int64_t end = 0;
            PlumeYaml_Tokenize(Bytes(text), int64_t(text.size()), 0, &tokens, &end);
            RValue v{};
            v.kind = KIND_UNDEFINED;
            const bool ok = PlumeYaml_Build(tokens, {}, &v);
            RValue_Release(&v);
            return ok;
        },
        [&] {
            yaml_parser_t p;
            yaml_parser_initialize(&p);
            yaml_parser_set_input_string(&p, Bytes(text), text.size());
            for (;;) {
                yaml_event_t e;
                if (!yaml_parser_parse(&p, &e)) break;
                const bool done = e.type == YAML_STREAM_END_EVENT;
                yaml_event_delete(&e);
                if (done) break;
            }
            yaml_parser_delete(&p);
        });
}

void BM_Ini(benchmark::State& state) {
    const std::string text = IniSections(size_t(state.range(0)) * kMiB);
    const std::string json = JsonSections(text.size());
    Pair(
        state, "INI / the JSON reader on the same sections, " + Size(state.range(0)), "1.5",
        [&] {
            RValue v{};
            v.kind = KIND_UNDEFINED;
            const bool ok = PlumeIni_Read(Bytes(text), int64_t(text.size()), 0, int64_t(text.size()), true, &v);
            RValue_Release(&v);
            return ok;
        },
        [&] {
            Json(json);
            GC_CollectFull();
        });
}

void BM_Vdf(benchmark::State& state) {
    const std::string text = VdfBlocks(size_t(state.range(0)) * kMiB);
    const std::string json = JsonStringBlocks(text.size());
    Pair(
        state, "VDF / the JSON reader on the same blocks, " + Size(state.range(0)), "1.5",
        [&] {
            RValue v{};
            v.kind = KIND_UNDEFINED;
            int64_t end = 0;
            const bool ok = PlumeVdf_Read(Bytes(text), int64_t(text.size()), 0, int64_t(text.size()), &v, &end);
            RValue_Release(&v);
            return ok;
        },
        [&] {
            Json(json);
            GC_CollectFull();
        });
}

void BM_Kvl(benchmark::State& state) {
    const std::string text = KvlRecords(size_t(state.range(0)) * kMiB);
    const std::string json = JsonNamedRecords(text.size());
    IBuffer buffer(const_cast<char*>(text.data()), uint32_t(text.size()), BUFFER_FIXED, 1, false);
    Pair(
        state, "KVL literals / the JSON reader on the same records, " + Size(state.range(0)), "1.5",
        [&] {
            plume::Held root;
            buffer.position = 0;
            try {
                plume::ReadKvlLiteral(&buffer, double(text.size()), root.get());
            } catch (const plume::Failure&) {
                return false;
            }
            return true;
        },
        [&] {
            Json(json);
            GC_CollectFull();
        });
}

BENCHMARK(BM_Json)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Xml)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Yaml)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Ini)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Vdf)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Kvl)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
    PairRowReporter reporter("Plume time / ");
    return RunRatioBenchmarks(argc, argv, reporter);
}
