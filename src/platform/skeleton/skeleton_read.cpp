// Reading the atlas text and the skeleton JSON.
//
// Atlas text: pages separated by blank lines; a page is its image name
// followed by "key: value" lines (size, format, filter, repeat, pma), then
// regions, each a name line followed by indented or plain "key: value" lines
// (bounds x,y,w,h; or xy and size; offsets ox,oy,ow,oh; or offset and orig;
// rotate true/false/degrees; index).
#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/skeleton/skeleton.h"

namespace skel {

namespace {

thread_local std::string g_atlasError;  // per thread: atlases may be read on a worker
AtlasTextureHooks g_hooks;

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Comma-separated numbers; false when any is not a number. `parts` gets
// each number's text as written.
bool Numbers(const std::string& text, std::vector<float>* out, std::vector<std::string>* parts = nullptr) {
    out->clear();
    if (parts) parts->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string part = Trim(text.substr(at, comma - at));
        char* end = nullptr;
        const float v = std::strtof(part.c_str(), &end);
        if (part.empty() || *end) return false;
        out->push_back(v);
        if (parts) parts->push_back(part);
        at = comma + 1;
    }
    return true;
}

bool AtlasFail(const std::string& why, int line) {
    g_atlasError = "atlas line " + std::to_string(line) + ": " + why;
    return false;
}

// The atlas's whole numbers are pixel places and sizes, an index and an
// angle: within +-2^24, where a float read holds every integer and a sum of
// two stays inside an int. Anything else (1e40, nan) is refused as written.
constexpr float kAtlasLargest = 16777216.0f;

// Values first .. n.size()-1; false, with the reason in *why, for one outside.
bool AtlasWhole(const std::string& key, const std::vector<float>& n, const std::vector<std::string>& parts,
                size_t first, std::string* why) {
    for (size_t i = first; i < n.size(); ++i)
        if (!(std::fabs(n[i]) <= kAtlasLargest)) {
            *why = key + " value " + parts[i] + " is outside -16777216 .. 16777216";
            return false;
        }
    return true;
}

void FinishRegion(AtlasRegion* r) {
    if (r->originalWidth == 0) r->originalWidth = r->width;
    if (r->originalHeight == 0) r->originalHeight = r->height;
    const float w = float(r->page->width > 0 ? r->page->width : 1);
    const float h = float(r->page->height > 0 ? r->page->height : 1);
    r->u = r->x / w;
    r->v = r->y / h;
    if (r->degrees == 90) {
        r->u2 = (r->x + r->height) / w;
        r->v2 = (r->y + r->width) / h;
    } else {
        r->u2 = (r->x + r->width) / w;
        r->v2 = (r->y + r->height) / h;
    }
}

bool ParseAtlas(Atlas* atlas, const char* text, size_t length, std::vector<std::vector<std::string>>* pageKeys) {
    (void)pageKeys;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < length) {
        size_t nl = at;
        while (nl < length && text[nl] != '\n') ++nl;
        lines.emplace_back(text + at, nl - at);
        at = nl + 1;
    }
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    std::vector<float> n;
    std::vector<std::string> parts;
    std::string why;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        const std::string line = Trim(lines[i]);
        if (line.empty()) {
            if (region) FinishRegion(region), region = nullptr;
            page = nullptr;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (region) FinishRegion(region), region = nullptr;
            if (!page) {
                page = new AtlasPage();
                page->name = line;
                page->atlas = atlas;
                atlas->pages.push_back(page);
            } else {
                region = new AtlasRegion();
                region->name = line;
                region->page = page;
                atlas->regions.push_back(region);
            }
            continue;
        }
        if (!page) return AtlasFail("a setting before any page", lineNo);
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (!region) {
            if (key == "size") {
                if (!Numbers(value, &n, &parts) || n.size() != 2) return AtlasFail("bad page size", lineNo);
                if (!AtlasWhole(key, n, parts, 0, &why)) return AtlasFail(why, lineNo);
                page->width = int32_t(n[0]), page->height = int32_t(n[1]);
            } else if (key == "pma") {
                page->premultiplied = value == "true";
            }
            continue;  // format, filter, repeat: the renderer decides
        }
        if (key == "rotate") {
            if (value == "true") region->degrees = 90;
            else if (value == "false") region->degrees = 0;
            else if (Numbers(value, &n, &parts) && n.size() == 1) {
                if (!AtlasWhole(key, n, parts, 0, &why)) return AtlasFail(why, lineNo);
                region->degrees = int32_t(n[0]);
            } else {
                return AtlasFail("bad rotate", lineNo);
            }
            continue;
        }
        if (!Numbers(value, &n, &parts)) return AtlasFail("a value that is not a number list", lineNo);
        auto need = [&](size_t k) { return n.size() == k; };
        // Whole numbers, checked before they are converted.
        const bool whole = AtlasWhole(key, n, parts, 0, &why);
        if (key == "bounds" && need(4)) {
            if (!whole) return AtlasFail(why, lineNo);
            region->x = int32_t(n[0]), region->y = int32_t(n[1]);
            region->width = int32_t(n[2]), region->height = int32_t(n[3]);
        } else if (key == "xy" && need(2)) {
            if (!whole) return AtlasFail(why, lineNo);
            region->x = int32_t(n[0]), region->y = int32_t(n[1]);
        } else if (key == "size" && need(2)) {
            if (!whole) return AtlasFail(why, lineNo);
            region->width = int32_t(n[0]), region->height = int32_t(n[1]);
        } else if (key == "offsets" && need(4)) {
            if (!AtlasWhole(key, n, parts, 2, &why)) return AtlasFail(why, lineNo);
            region->offsetX = n[0], region->offsetY = n[1];
            region->originalWidth = int32_t(n[2]), region->originalHeight = int32_t(n[3]);
        } else if (key == "offset" && need(2)) {
            region->offsetX = n[0], region->offsetY = n[1];
        } else if (key == "orig" && need(2)) {
            if (!whole) return AtlasFail(why, lineNo);
            region->originalWidth = int32_t(n[0]), region->originalHeight = int32_t(n[1]);
        } else if (key == "index" && need(1)) {
            if (!whole) return AtlasFail(why, lineNo);
            region->index = int32_t(n[0]);
        } else if (key == "bounds" || key == "xy" || key == "size" || key == "offsets" || key == "offset" ||
                   key == "orig" || key == "index") {
            return AtlasFail("wrong number of values", lineNo);
        }
    }
    if (region) FinishRegion(region);
    if (atlas->pages.empty()) return AtlasFail("no page", int(lines.size()));
    return true;
}

}  // namespace

void SetAtlasTextureHooks(AtlasTextureHooks hooks) { g_hooks = hooks; }
const char* Atlas_LastError() { return g_atlasError.c_str(); }

Atlas* Atlas_Create(const char* text, size_t length, const char* directory, void* owner) {
    g_atlasError.clear();
    if (!text) {
        g_atlasError = "no atlas text";
        return nullptr;
    }
    auto* atlas = new Atlas();
    atlas->owner = owner;
    if (!ParseAtlas(atlas, text, length, nullptr)) {
        for (auto* r : atlas->regions) delete r;
        for (auto* p : atlas->pages) delete p;
        delete atlas;
        return nullptr;
    }
    // Page textures are made before regions read their page size.
    const std::string dir = directory ? directory : "";
    for (auto* page : atlas->pages) {
        if (g_hooks.create) g_hooks.create(page, (dir + page->name).c_str());
    }
    for (auto* r : atlas->regions) FinishRegion(r);
    return atlas;
}

void Atlas_Dispose(Atlas* atlas) {
    if (!atlas) return;
    for (auto* p : atlas->pages) {
        if (g_hooks.dispose) g_hooks.dispose(p);
        delete p;
    }
    for (auto* r : atlas->regions) delete r;
    delete atlas;
}

AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const std::string& name) {
    if (!atlas) return nullptr;
    for (auto* r : atlas->regions)
        if (r->name == name) return r;
    return nullptr;
}

AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name) {
    auto* page = new AtlasPage();
    page->name = name ? name : "";
    page->atlas = atlas;
    atlas->pages.push_back(page);
    return page;
}

AtlasRegion* AtlasRegion_Create(Atlas* atlas, AtlasPage* page, const char* name) {
    auto* r = new AtlasRegion();
    r->name = name ? name : "";
    r->page = page;
    atlas->regions.push_back(r);
    return r;
}

// ---- JSON ------------------------------------------------------------------------------

namespace {

struct JsonFree {
    void operator()(json_object* o) const { json_object_put(o); }
};

json_object* Get(json_object* o, const char* key) {
    json_object* v = nullptr;
    if (o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v)) return v;
    return nullptr;
}
float F(json_object* o, const char* key, float fallback) {
    json_object* v = Get(o, key);
    if (!v || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))) return fallback;
    return float(json_object_get_double(v));
}
std::string S(json_object* o, const char* key, const char* fallback = "") {
    json_object* v = Get(o, key);
    if (!v || !json_object_is_type(v, json_type_string)) return fallback;
    return json_object_get_string(v);
}
bool IsArray(json_object* o) { return o && json_object_is_type(o, json_type_array); }
bool IsObject(json_object* o) { return o && json_object_is_type(o, json_type_object); }

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// "rrggbb" or "rrggbbaa".
bool ParseColor(const std::string& s, Color* c) {
    if (s.size() != 6 && s.size() != 8) return false;
    float v[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const int hi = Hex(s[2 * i]), lo = Hex(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        v[i] = float(hi * 16 + lo) / 255.0f;
    }
    *c = Color{v[0], v[1], v[2], v[3]};
    return true;
}

struct Reader {
    SkeletonJson* json;
    SkeletonData* data;

    bool Fail(const std::string& why) {
        json->error = why;
        return false;
    }

    // A whole-number member within lo .. hi, or the fallback when absent (or
    // not a number); anything else (1e40) is refused as written, before it
    // is converted.
    bool Int(json_object* o, const char* key, int32_t fallback, int64_t lo, int64_t hi, int32_t* out) {
        json_object* v = Get(o, key);
        if (!v || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))) {
            *out = fallback;
            return true;
        }
        const double d = json_object_is_type(v, json_type_int) ? double(json_object_get_int64(v))
                                                               : std::trunc(json_object_get_double(v));
        if (!(d >= double(lo) && d <= double(hi)))
            return Fail(std::string("\"") + key + "\" " + json_object_to_json_string(v) + " is outside " +
                        std::to_string(lo) + " .. " + std::to_string(hi));
        *out = int32_t(d);
        return true;
    }

    bool Vertices(json_object* a, VertexAttachment* v, int32_t vertexCount) {
        json_object* arr = Get(a, "vertices");
        if (!IsArray(arr)) return Fail("attachment " + v->name + " has no vertices");
        const size_t n = json_object_array_length(arr);
        std::vector<float> f(n);
        for (size_t i = 0; i < n; ++i) f[i] = float(json_object_get_double(json_object_array_get_idx(arr, i)));
        if (vertexCount < 0) vertexCount = int32_t(n / 2);
        // Every vertex takes at least one number (a weighted one's bone count).
        if (size_t(vertexCount) > n) return Fail("attachment " + v->name + " has too few vertices");
        v->worldVerticesLength = vertexCount * 2;
        if (n == size_t(vertexCount) * 2) {
            v->vertices = std::move(f);
            return true;
        }
        // Weighted.
        size_t i = 0;
        for (int32_t k = 0; k < vertexCount; ++k) {
            if (i >= n) return Fail("attachment " + v->name + " has too few weighted vertices");
            // Counts and indices are compared as read, then converted.
            const float count = f[i++];
            if (!(count >= 0 && count <= float(n - i) / 4))
                return Fail("attachment " + v->name + " has a bad weight list");
            const auto bones = int32_t(count);
            if (i + size_t(bones) * 4 > n) return Fail("attachment " + v->name + " has a bad weight list");
            v->bones.push_back(bones);
            for (int32_t b = 0; b < bones; ++b) {
                if (!(f[i] >= 0 && f[i] < float(data->bones.size())))
                    return Fail("attachment " + v->name + " names a bone that does not exist");
                const auto bi = int32_t(f[i]);
                v->bones.push_back(bi);
                v->vertices.push_back(f[i + 1]);
                v->vertices.push_back(f[i + 2]);
                v->vertices.push_back(f[i + 3]);
                i += 4;
            }
        }
        if (i != n) return Fail("attachment " + v->name + " has a bad weight list");
        return true;
    }

    Attachment* ReadAttachment(json_object* a, const std::string& key, int32_t slotIndex) {
        const std::string type = S(a, "type", "region");
        const std::string name = S(a, "name", key.c_str());
        const std::string path = S(a, "path", name.c_str());
        if (type == "region") {
            auto* r = new RegionAttachment();
            r->name = name;
            r->path = path;
            r->x = F(a, "x", 0), r->y = F(a, "y", 0), r->rotation = F(a, "rotation", 0);
            r->scaleX = F(a, "scaleX", 1), r->scaleY = F(a, "scaleY", 1);
            r->width = F(a, "width", 32), r->height = F(a, "height", 32);
            ParseColor(S(a, "color"), &r->color);
            AtlasRegion* region = Atlas_FindRegion(json->atlas, path);
            if (!region) {
                delete r;
                Fail("region not found in atlas: " + path);
                return nullptr;
            }
            RegionAttachment_SetRegion(r, region);
            RegionAttachment_UpdateOffset(r);
            return r;
        }
        if (type == "mesh") {
            auto m = std::make_unique<MeshAttachment>();
            m->name = name;
            m->path = path;
            ParseColor(S(a, "color"), &m->color);
            json_object* uvs = Get(a, "uvs");
            json_object* tris = Get(a, "triangles");
            if (!IsArray(uvs) || !IsArray(tris)) {
                Fail("mesh " + name + " lacks uvs or triangles");
                return nullptr;
            }
            for (size_t i = 0; i < json_object_array_length(uvs); ++i)
                m->regionUVs.push_back(float(json_object_get_double(json_object_array_get_idx(uvs, i))));
            const int32_t vertexCount = int32_t(m->regionUVs.size() / 2);
            for (size_t i = 0; i < json_object_array_length(tris); ++i) {
                const int t = json_object_get_int(json_object_array_get_idx(tris, i));
                if (t < 0 || t >= vertexCount) {
                    Fail("mesh " + name + " has a triangle index out of range");
                    return nullptr;
                }
                m->triangles.push_back(uint16_t(t));
            }
            if (!Vertices(a, m.get(), vertexCount)) return nullptr;
            int32_t hull = 0;
            if (!Int(a, "hull", 0, 0, vertexCount, &hull)) return nullptr;
            m->hullLength = hull * 2;
            m->region = Atlas_FindRegion(json->atlas, path);
            if (!m->region) {
                Fail("region not found in atlas: " + path);
                return nullptr;
            }
            m->UpdateUVs();
            return m.release();
        }
        if (type == "boundingbox") {
            auto b = std::make_unique<BoundingBoxAttachment>();
            b->name = name;
            int32_t count = -1;
            if (!Int(a, "vertexCount", -1, -1, INT32_MAX, &count) || !Vertices(a, b.get(), count)) return nullptr;
            return b.release();
        }
        if (type == "clipping") {
            auto c = std::make_unique<ClippingAttachment>();
            c->name = name;
            int32_t count = -1;
            if (!Int(a, "vertexCount", -1, -1, INT32_MAX, &count) || !Vertices(a, c.get(), count)) return nullptr;
            const std::string end = S(a, "end");
            c->endSlot = end.empty() ? -1 : SkeletonData_FindSlotIndex(data, end.c_str());
            return c.release();
        }
        if (type == "point") {
            auto* p = new PointAttachment();
            p->name = name;
            p->x = F(a, "x", 0), p->y = F(a, "y", 0), p->rotation = F(a, "rotation", 0);
            return p;
        }
        (void)slotIndex;
        Fail("unknown attachment type: " + type);
        return nullptr;
    }

    bool ReadCurve(json_object* key, int32_t channels, std::vector<Curve>* out) {
        json_object* c = Get(key, "curve");
        Curve base;
        if (c && json_object_is_type(c, json_type_string)) {
            if (std::strcmp(json_object_get_string(c), "stepped") != 0) return Fail("unknown curve");
            base.kind = Curve::Stepped;
        }
        for (int32_t ch = 0; ch < channels; ++ch) {
            Curve cv = base;
            if (IsArray(c)) {
                const size_t n = json_object_array_length(c);
                const size_t at = n >= size_t(4 * channels) ? size_t(4 * ch) : 0;
                if (n < 4) return Fail("a bezier curve needs four numbers");
                cv.kind = Curve::Bezier;
                cv.cx1 = float(json_object_get_double(json_object_array_get_idx(c, at)));
                cv.cy1 = float(json_object_get_double(json_object_array_get_idx(c, at + 1)));
                cv.cx2 = float(json_object_get_double(json_object_array_get_idx(c, at + 2)));
                cv.cy2 = float(json_object_get_double(json_object_array_get_idx(c, at + 3)));
            }
            out->push_back(cv);
        }
        return true;
    }

    // A bone or colour timeline: keys with "time" and the channel values.
    bool ValueTimeline(json_object* keys, Timeline* t, const char* const* fields, const float* fallback,
                       float* duration) {
        if (!IsArray(keys)) return Fail("a timeline is not a list of keys");
        for (size_t i = 0; i < json_object_array_length(keys); ++i) {
            json_object* k = json_object_array_get_idx(keys, i);
            const float time = F(k, "time", 0);
            if (!t->times.empty() && time < t->times.back()) return Fail("timeline keys out of order");
            t->times.push_back(time);
            if (t->type == TimelineType::Color) {
                Color c;
                if (!ParseColor(S(k, "color", "ffffffff"), &c)) return Fail("bad colour key");
                t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
            } else if (t->type == TimelineType::DarkColor) {
                // "light" as rrggbbaa ("rgba2") or rrggbb ("rgb2"), "dark" as rrggbb.
                const bool alpha = t->channels == 7;
                const std::string light = S(k, "light", alpha ? "ffffffff" : "ffffff");
                const std::string dark = S(k, "dark", "000000");
                Color l, d;
                if (light.size() != (alpha ? 8u : 6u) || !ParseColor(light, &l)) return Fail("bad light colour key");
                if (dark.size() != 6 || !ParseColor(dark, &d)) return Fail("bad dark colour key");
                t->values.insert(t->values.end(), {l.r, l.g, l.b});
                if (alpha) t->values.push_back(l.a);
                t->values.insert(t->values.end(), {d.r, d.g, d.b});
            } else {
                for (int32_t ch = 0; ch < t->channels; ++ch) t->values.push_back(F(k, fields[ch], fallback[ch]));
            }
            if (!ReadCurve(k, t->channels, &t->curves)) return false;
            *duration = std::max(*duration, time);
        }
        return true;
    }

    bool ReadAnimation(const char* name, json_object* a) {
        auto anim = std::make_unique<Animation>();
        anim->name = name;
        float duration = 0;
        json_object* bones = Get(a, "bones");
        if (bones) {
            if (!IsObject(bones)) return Fail("animation bones are not an object");
            json_object_object_foreach(bones, boneName, timelines) {
                BoneData* bone = SkeletonData_FindBone(data, boneName);
                if (!bone) return Fail(std::string("animation names a bone that does not exist: ") + boneName);
                if (!IsObject(timelines)) return Fail("bone timelines are not an object");
                json_object_object_foreach(timelines, kind, keys) {
                    auto t = std::make_unique<Timeline>();
                    t->index = bone->index;
                    static const char* const kAngle[] = {"angle"};
                    static const char* const kXY[] = {"x", "y"};
                    static const float kZero[] = {0, 0}, kOne[] = {1, 1};
                    const char* const* fields = kXY;
                    const float* fallback = kZero;
                    if (!std::strcmp(kind, "rotate")) {
                        t->type = TimelineType::Rotate, fields = kAngle;
                    } else if (!std::strcmp(kind, "translate")) {
                        t->type = TimelineType::Translate, t->channels = 2;
                    } else if (!std::strcmp(kind, "scale")) {
                        t->type = TimelineType::Scale, t->channels = 2, fallback = kOne;
                    } else if (!std::strcmp(kind, "shear")) {
                        t->type = TimelineType::Shear, t->channels = 2;
                    } else {
                        return Fail(std::string("unknown bone timeline: ") + kind);
                    }
                    if (!ValueTimeline(keys, t.get(), fields, fallback, &duration)) return false;
                    anim->timelines.push_back(t.release());
                }
            }
        }
        json_object* slots = Get(a, "slots");
        if (slots) {
            if (!IsObject(slots)) return Fail("animation slots are not an object");
            json_object_object_foreach(slots, slotName, timelines) {
                const int32_t slot = SkeletonData_FindSlotIndex(data, slotName);
                if (slot < 0) return Fail(std::string("animation names a slot that does not exist: ") + slotName);
                if (!IsObject(timelines)) return Fail("slot timelines are not an object");
                json_object_object_foreach(timelines, kind, keys) {
                    auto t = std::make_unique<Timeline>();
                    t->index = slot;
                    if (!std::strcmp(kind, "attachment")) {
                        t->type = TimelineType::Attachment;
                        if (!IsArray(keys)) return Fail("a timeline is not a list of keys");
                        for (size_t i = 0; i < json_object_array_length(keys); ++i) {
                            json_object* k = json_object_array_get_idx(keys, i);
                            t->times.push_back(F(k, "time", 0));
                            t->names.push_back(S(k, "name"));
                            duration = std::max(duration, t->times.back());
                        }
                    } else if (!std::strcmp(kind, "rgba") || !std::strcmp(kind, "color")) {
                        t->type = TimelineType::Color, t->channels = 4;
                        if (!ValueTimeline(keys, t.get(), nullptr, nullptr, &duration)) return false;
                    } else if (!std::strcmp(kind, "rgba2") || !std::strcmp(kind, "rgb2")) {
                        t->type = TimelineType::DarkColor, t->channels = kind[3] == 'a' ? 7 : 6;
                        if (!ValueTimeline(keys, t.get(), nullptr, nullptr, &duration)) return false;
                    } else {
                        return Fail(std::string("unknown slot timeline: ") + kind);
                    }
                    anim->timelines.push_back(t.release());
                }
            }
        }
        json_object* order = Get(a, "drawOrder");
        if (IsArray(order)) {
            auto t = std::make_unique<Timeline>();
            t->type = TimelineType::DrawOrder;
            const int32_t slotCount = int32_t(data->slots.size());
            for (size_t i = 0; i < json_object_array_length(order); ++i) {
                json_object* k = json_object_array_get_idx(order, i);
                t->times.push_back(F(k, "time", 0));
                duration = std::max(duration, t->times.back());
                std::vector<int32_t> drawOrder;
                json_object* offsets = Get(k, "offsets");
                if (IsArray(offsets)) {
                    // Each listed slot moves by its offset; the rest keep their order.
                    drawOrder.assign(slotCount, -1);
                    std::vector<int32_t> unchanged;
                    int32_t original = 0;
                    for (size_t j = 0; j < json_object_array_length(offsets); ++j) {
                        json_object* o = json_object_array_get_idx(offsets, j);
                        const int32_t slot = SkeletonData_FindSlotIndex(data, S(o, "slot").c_str());
                        if (slot < 0) return Fail("draw order names a slot that does not exist");
                        while (original != slot) unchanged.push_back(original++);
                        int32_t offset = 0;
                        if (!Int(o, "offset", 0, -slotCount, slotCount, &offset)) return false;
                        const int32_t to = original + offset;
                        if (to < 0 || to >= slotCount || drawOrder[to] != -1) return Fail("bad draw order offset");
                        drawOrder[to] = original++;
                    }
                    while (original < slotCount) unchanged.push_back(original++);
                    for (int32_t j = slotCount - 1; j >= 0; --j)
                        if (drawOrder[j] == -1) {
                            drawOrder[j] = unchanged.back();
                            unchanged.pop_back();
                        }
                }
                t->orders.push_back(std::move(drawOrder));
            }
            anim->timelines.push_back(t.release());
        }
        json_object* events = Get(a, "events");
        if (IsArray(events)) {
            auto t = std::make_unique<Timeline>();
            t->type = TimelineType::Event;
            for (size_t i = 0; i < json_object_array_length(events); ++i) {
                json_object* k = json_object_array_get_idx(events, i);
                EventData* ed = SkeletonData_FindEvent(data, S(k, "name").c_str());
                if (!ed) return Fail("animation names an event that does not exist: " + S(k, "name"));
                int32_t intValue = 0;
                if (!Int(k, "int", ed->intValue, INT32_MIN, INT32_MAX, &intValue)) return false;
                Event* e = Event_Create(F(k, "time", 0), ed);
                e->intValue = intValue;
                e->floatValue = F(k, "float", ed->floatValue);
                e->stringValue = S(k, "string", ed->stringValue.c_str());
                t->times.push_back(e->time);
                t->events.push_back(e);
                duration = std::max(duration, e->time);
            }
            anim->timelines.push_back(t.release());
        }
        anim->duration = duration;
        data->animations.push_back(anim.release());
        return true;
    }

    bool Read(json_object* root) {
        if (!IsObject(root)) return Fail("the skeleton text is not an object");
        json_object* info = Get(root, "skeleton");
        data->x = F(info, "x", 0), data->y = F(info, "y", 0);
        data->width = F(info, "width", 0), data->height = F(info, "height", 0);
        json_object* bones = Get(root, "bones");
        if (!IsArray(bones) || json_object_array_length(bones) == 0) return Fail("the skeleton has no bones");
        for (size_t i = 0; i < json_object_array_length(bones); ++i) {
            json_object* b = json_object_array_get_idx(bones, i);
            auto* bd = new BoneData();
            data->bones.push_back(bd);
            bd->index = int32_t(i);
            bd->name = S(b, "name");
            const std::string parent = S(b, "parent");
            if (!parent.empty()) {
                bd->parent = SkeletonData_FindBone(data, parent.c_str());
                if (!bd->parent || bd->parent == bd) return Fail("parent bone not found: " + parent);
            }
            bd->length = F(b, "length", 0), bd->x = F(b, "x", 0), bd->y = F(b, "y", 0);
            bd->rotation = F(b, "rotation", 0), bd->scaleX = F(b, "scaleX", 1), bd->scaleY = F(b, "scaleY", 1);
            bd->shearX = F(b, "shearX", 0), bd->shearY = F(b, "shearY", 0);
        }
        json_object* slots = Get(root, "slots");
        if (slots && !IsArray(slots)) return Fail("slots are not a list");
        for (size_t i = 0; slots && i < json_object_array_length(slots); ++i) {
            json_object* s = json_object_array_get_idx(slots, i);
            auto* sd = new SlotData();
            data->slots.push_back(sd);
            sd->index = int32_t(i);
            sd->name = S(s, "name");
            sd->boneData = SkeletonData_FindBone(data, S(s, "bone").c_str());
            if (!sd->boneData) return Fail("slot bone not found: " + S(s, "bone"));
            const std::string color = S(s, "color");
            if (!color.empty() && !ParseColor(color, &sd->color)) return Fail("bad slot colour");
            const std::string dark = S(s, "dark");
            if (!dark.empty()) {
                if (!ParseColor(dark, &sd->darkColor)) return Fail("bad slot dark colour");
                sd->darkColor.a = 1;
                sd->hasDarkColor = true;
            }
            sd->attachmentName = S(s, "attachment");
            const std::string blend = S(s, "blend", "normal");
            sd->blendMode = blend == "additive" ? BLEND_ADDITIVE
                            : blend == "multiply" ? BLEND_MULTIPLY
                            : blend == "screen"   ? BLEND_SCREEN
                                                  : BLEND_NORMAL;
        }
        json_object* events = Get(root, "events");
        if (IsObject(events)) {
            json_object_object_foreach(events, eventName, e) {
                auto* ed = new EventData();
                data->events.push_back(ed);
                ed->name = eventName;
                if (!Int(e, "int", 0, INT32_MIN, INT32_MAX, &ed->intValue)) return false;
                ed->floatValue = F(e, "float", 0);
                ed->stringValue = S(e, "string");
            }
        }
        json_object* skins = Get(root, "skins");
        if (skins && !IsArray(skins)) return Fail("skins are not a list");
        for (size_t i = 0; skins && i < json_object_array_length(skins); ++i) {
            json_object* s = json_object_array_get_idx(skins, i);
            auto* skin = new Skin(S(s, "name"));
            data->skins.push_back(skin);
            if (skin->name == "default") data->defaultSkin = skin;
            json_object* atts = Get(s, "attachments");
            if (!atts) continue;
            if (!IsObject(atts)) return Fail("skin attachments are not an object");
            json_object_object_foreach(atts, slotName, byName) {
                const int32_t slot = SkeletonData_FindSlotIndex(data, slotName);
                if (slot < 0) return Fail(std::string("skin names a slot that does not exist: ") + slotName);
                if (!IsObject(byName)) return Fail("slot attachments are not an object");
                json_object_object_foreach(byName, attName, a) {
                    Attachment* att = ReadAttachment(a, attName, slot);
                    if (!att) return false;
                    skin->SetAttachment(slot, attName, att);
                    Attachment_Dispose(att);  // the skin holds it
                }
            }
        }
        json_object* anims = Get(root, "animations");
        if (IsObject(anims)) {
            json_object_object_foreach(anims, animName, a) {
                if (!ReadAnimation(animName, a)) return false;
            }
        }
        return true;
    }
};

}  // namespace

SkeletonJson* SkeletonJson_Create(Atlas* atlas) {
    auto* j = new SkeletonJson();
    j->atlas = atlas;
    return j;
}

void SkeletonJson_Dispose(SkeletonJson* json) { delete json; }

SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* json, const char* text) {
    json->error.clear();
    if (!text) {
        json->error = "no skeleton text";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new();
    std::unique_ptr<json_object, JsonFree> root(json_tokener_parse_ex(tok, text, int(std::strlen(text))));
    const json_tokener_error err = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (!root || err != json_tokener_success) {
        json->error = std::string("invalid JSON: ") + json_tokener_error_desc(err);
        return nullptr;
    }
    auto* data = new SkeletonData();
    Reader r{json, data};
    if (!r.Read(root.get())) {
        SkeletonData_Dispose(data);
        return nullptr;
    }
    return data;
}

}  // namespace skel
