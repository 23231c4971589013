// A reader of the profiler's text report that checks its layout: the head
// line and the empty line after it, the four "%-30s" figures, an empty line,
// the column header, then one row per marker in "%-50s %-12.3f %-12.3f %.3f",
// sorted by time per frame (largest first), each named marker once. Every line is
// formatted again from what was read and must come out the same.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct ProfileRow {
    std::string name;
    double msPerFrame = 0, msPerCall = 0, callsPerFrame = 0;
};

struct ProfileReport {
    std::string head;  // "game (os)"
    int frameCount = 0;
    int frameTotalMs = 0;
    double averageFrameMs = 0, averageStepMs = 0;
    std::vector<ProfileRow> rows;
    const ProfileRow* Find(const std::string& name) const {
        for (const ProfileRow& r : rows)
            if (r.name == name) return &r;
        return nullptr;
    }
};

// False with `why` set when the text is not a well-formed report.
inline bool ProfileReport_Parse(const std::string& text, ProfileReport* out, std::string* why) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto fail = [&](size_t n, const char* what) {
        *why = "line " + std::to_string(n + 1) + ": " + what + (n < lines.size() ? " \"" + lines[n] + "\"" : "");
        return false;
    };
    auto same = [](const std::string& line, const char* format, auto... values) {
        char text[1100];
        std::snprintf(text, sizeof text, format, values...);
        return line == text;
    };
    if (text.empty() || text.back() != '\n') return fail(lines.size(), "no line end at the end");
    if (lines.size() < 8) return fail(lines.size(), "too short");
    const std::string& head = lines[0];
    if (head.size() < 4 || head.back() != ')' || head.find(" (") == std::string::npos) return fail(0, "head");
    out->head = head;
    if (!lines[1].empty()) return fail(1, "no empty line after the head");
    auto figure = [&](size_t n, const char* label, auto* value) {
        if (lines[n].size() < 31) return false;
        const std::string v = lines[n].substr(31);
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        if (v.empty() || *end) return false;
        if constexpr (sizeof(*value) == sizeof(int)) {
            *value = static_cast<int>(d);
            return same(lines[n], "%-30s %d", label, *value);
        } else {
            *value = d;
            return same(lines[n], "%-30s %.2f", label, *value);
        }
    };
    if (!figure(2, "Frame Count:", &out->frameCount)) return fail(2, "frame count");
    if (!figure(3, "Frame total ms:", &out->frameTotalMs)) return fail(3, "frame total");
    if (!figure(4, "Average frame time(ms):", &out->averageFrameMs)) return fail(4, "average frame time");
    if (!figure(5, "Average step time(ms):", &out->averageStepMs)) return fail(5, "average step time");
    if (!lines[6].empty()) return fail(6, "no empty line before the columns");
    if (!same(lines[7], "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"))
        return fail(7, "column header");
    out->rows.clear();
    for (size_t n = 8; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        ProfileRow r;
        // The name fills 50 columns (or more when longer): the three numbers follow it.
        const size_t tail = line.size() >= 51 ? line.find_first_not_of(' ', 50) : std::string::npos;
        if (tail == std::string::npos) return fail(n, "row");
        size_t nameEnd = line.find_last_not_of(' ', tail - 1);
        if (nameEnd == std::string::npos) return fail(n, "row without a name");
        r.name = line.substr(0, nameEnd + 1);
        std::istringstream numbers(line.substr(tail));
        if (!(numbers >> r.msPerFrame >> r.msPerCall >> r.callsPerFrame)) return fail(n, "row numbers");
        if (!same(line, "%-50s %-12.3f %-12.3f %.3f", r.name.c_str(), r.msPerFrame, r.msPerCall, r.callsPerFrame))
            return fail(n, "row layout");
        // Markers without a name all read "<?>".
        if (r.name != "<?>" && out->Find(r.name)) return fail(n, "a marker listed twice");
        if (!out->rows.empty() && r.msPerFrame > out->rows.back().msPerFrame) return fail(n, "rows out of order");
        out->rows.push_back(r);
    }
    return true;
}
