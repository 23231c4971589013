// JSON text of records like a game's save (an id, a name, a number, a flag
// and a short list each), at least `bytes` long, for the data-format
// benchmarks' inputs.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

inline std::string BenchJsonRecords(size_t bytes) {
    std::string t = "[";
    for (int i = 0; t.size() < bytes; ++i) {
        char r[200];
        std::snprintf(r, sizeof r, "%s{\"id\":%d,\"name\":\"item %d\",\"x\":%d.25,\"alive\":%s,\"tags\":[1,2,\"t%d\"]}",
                      i ? "," : "", i, i, i, i % 2 ? "true" : "false", i % 7);
        t += r;
    }
    return t + "]";
}
