// The corpus: every case of tests/flex/oracle/cases.json laid out in each of
// its directions at each point scale must give the layout the reference gave
// (expected.json, written by gen.mjs), within 1e-3 per value.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/flex/flex_node.h"

namespace {

struct JsonDeleter {
    void operator()(json_object* o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonDeleter>;

Json ReadJson(const std::string& path) {
    json_object* o = json_object_from_file(path.c_str());
    return Json(o);
}

json_object* Member(json_object* o, const char* key) {
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// The measure table: both gen.mjs and this test size measured leaves with it.
struct Measure {
    std::string kind;
    double width = 0, height = 0;                     // fixed
    double chars = 0, charWidth = 0, lineHeight = 0;  // text
};

FlexSize MeasureFromTable(FlexNode* node, float w, FlexMeasureMode wm, float h, FlexMeasureMode hm) {
    const Measure& m = *static_cast<const Measure*>(node->Context());
    double width, height;
    if (m.kind == "fixed") {
        width = m.width;
        height = m.height;
    } else {
        double perLine = m.chars;
        if (wm != FlexMeasureMode::Undefined) perLine = std::max(1.0, std::min(m.chars, std::floor(w / m.charWidth)));
        width = perLine * m.charWidth;
        height = std::ceil(m.chars / perLine) * m.lineHeight;
    }
    if (wm == FlexMeasureMode::Exactly) width = w;
    if (wm == FlexMeasureMode::AtMost) width = std::min(width, double(w));
    if (hm == FlexMeasureMode::Exactly) height = h;
    if (hm == FlexMeasureMode::AtMost) height = std::min(height, double(h));
    return {float(width), float(height)};
}

FlexLength Length(json_object* v) {
    if (json_object_is_type(v, json_type_string)) {
        const std::string s = json_object_get_string(v);
        if (s == "auto") return FlexAutoLength();
        EXPECT_EQ(s.back(), '%') << s;
        return FlexPercent(std::stof(s));
    }
    return FlexPoints(float(json_object_get_double(v)));
}

template <class E>
E Named(const std::map<std::string, E>& names, json_object* v) {
    const auto at = names.find(json_object_get_string(v));
    EXPECT_NE(at, names.end()) << json_object_get_string(v);
    return at == names.end() ? E{} : at->second;
}

const std::map<std::string, FlexAlign> kAligns = {{"auto", FlexAlign::Auto},
                                                  {"flex-start", FlexAlign::FlexStart},
                                                  {"center", FlexAlign::Center},
                                                  {"flex-end", FlexAlign::FlexEnd},
                                                  {"stretch", FlexAlign::Stretch},
                                                  {"baseline", FlexAlign::Baseline},
                                                  {"space-between", FlexAlign::SpaceBetween},
                                                  {"space-around", FlexAlign::SpaceAround},
                                                  {"space-evenly", FlexAlign::SpaceEvenly}};
const std::map<std::string, FlexJustify> kJustifies = {
    {"flex-start", FlexJustify::FlexStart},     {"center", FlexJustify::Center},
    {"flex-end", FlexJustify::FlexEnd},         {"space-between", FlexJustify::SpaceBetween},
    {"space-around", FlexJustify::SpaceAround}, {"space-evenly", FlexJustify::SpaceEvenly}};
const std::map<std::string, FlexDirection> kFlexDirections = {{"column", FlexDirection::Column},
                                                              {"column-reverse", FlexDirection::ColumnReverse},
                                                              {"row", FlexDirection::Row},
                                                              {"row-reverse", FlexDirection::RowReverse}};
const std::map<std::string, FlexWrap> kWraps = {
    {"no-wrap", FlexWrap::NoWrap}, {"wrap", FlexWrap::Wrap}, {"wrap-reverse", FlexWrap::WrapReverse}};
const std::map<std::string, FlexDisplay> kDisplays = {{"flex", FlexDisplay::Flex}, {"none", FlexDisplay::None}};
const std::map<std::string, FlexPositionType> kPositionTypes = {{"static", FlexPositionType::Static},
                                                                {"relative", FlexPositionType::Relative},
                                                                {"absolute", FlexPositionType::Absolute}};
const std::map<std::string, FlexLayoutDirection> kDirections = {
    {"inherit", FlexLayoutDirection::Inherit}, {"ltr", FlexLayoutDirection::LTR}, {"rtl", FlexLayoutDirection::RTL}};
const std::map<std::string, FlexEdge> kEdgeSuffixes = {{"Left", FlexEdge::Left},
                                                       {"Top", FlexEdge::Top},
                                                       {"Right", FlexEdge::Right},
                                                       {"Bottom", FlexEdge::Bottom},
                                                       {"Start", FlexEdge::Start},
                                                       {"End", FlexEdge::End},
                                                       {"Horizontal", FlexEdge::Horizontal},
                                                       {"Vertical", FlexEdge::Vertical},
                                                       {"", FlexEdge::All}};
const std::map<std::string, FlexEdge> kInsets = {{"left", FlexEdge::Left},
                                                 {"top", FlexEdge::Top},
                                                 {"right", FlexEdge::Right},
                                                 {"bottom", FlexEdge::Bottom},
                                                 {"start", FlexEdge::Start},
                                                 {"end", FlexEdge::End},
                                                 {"horizontal", FlexEdge::Horizontal},
                                                 {"vertical", FlexEdge::Vertical},
                                                 {"inset", FlexEdge::All}};

class Corpus {
public:
    Corpus() : cases_(ReadJson(FLEX_ORACLE_DIR "/cases.json")), expected_(ReadJson(FLEX_ORACLE_DIR "/expected.json")) {}

    bool Loaded() const { return cases_ && expected_; }
    json_object* Cases() const { return Member(cases_.get(), "cases"); }
    json_object* Scales() const { return Member(cases_.get(), "scales"); }
    json_object* Expected(const char* name) const { return Member(Member(expected_.get(), "cases"), name); }

    const Measure* MeasureNamed(const char* name) {
        auto at = measures_.find(name);
        if (at != measures_.end()) return &at->second;
        json_object* m = Member(Member(cases_.get(), "measures"), name);
        EXPECT_NE(m, nullptr) << "no measure " << name;
        Measure& out = measures_[name];
        if (!m) return &out;
        out.kind = json_object_get_string(Member(m, "kind"));
        const auto number = [&](const char* key) {
            json_object* v = Member(m, key);
            return v ? json_object_get_double(v) : 0.0;
        };
        out.width = number("width");
        out.height = number("height");
        out.chars = number("chars");
        out.charWidth = number("charWidth");
        out.lineHeight = number("lineHeight");
        return &out;
    }

    FlexNode* Build(FlexConfig* config, json_object* shape) {
        FlexNode* node = FlexNode::New(config);
        json_object_object_foreach(shape, key, v) {
            const std::string k = key;
            if (k == "children" || k == "comment") continue;
            bool ok = true;
            if (k == "measure") {
                node->SetContext(const_cast<Measure*>(MeasureNamed(json_object_get_string(v))));
                ok = node->SetMeasureFunc(MeasureFromTable);
            } else if (k == "width") ok = node->SetWidth(Length(v));
            else if (k == "height") ok = node->SetHeight(Length(v));
            else if (k == "minWidth") ok = node->SetMinWidth(Length(v));
            else if (k == "maxWidth") ok = node->SetMaxWidth(Length(v));
            else if (k == "minHeight") ok = node->SetMinHeight(Length(v));
            else if (k == "maxHeight") ok = node->SetMaxHeight(Length(v));
            else if (k == "flexBasis") ok = node->SetFlexBasis(Length(v));
            else if (k == "flex") ok = node->SetFlex(float(json_object_get_double(v)));
            else if (k == "flexGrow") ok = node->SetFlexGrow(float(json_object_get_double(v)));
            else if (k == "flexShrink") ok = node->SetFlexShrink(float(json_object_get_double(v)));
            else if (k == "aspectRatio") ok = node->SetAspectRatio(float(json_object_get_double(v)));
            else if (k == "flexDirection") ok = node->SetFlexDirection(Named(kFlexDirections, v));
            else if (k == "flexWrap") ok = node->SetFlexWrap(Named(kWraps, v));
            else if (k == "justifyContent") ok = node->SetJustifyContent(Named(kJustifies, v));
            else if (k == "alignItems") ok = node->SetAlignItems(Named(kAligns, v));
            else if (k == "alignSelf") ok = node->SetAlignSelf(Named(kAligns, v));
            else if (k == "alignContent") ok = node->SetAlignContent(Named(kAligns, v));
            else if (k == "display") ok = node->SetDisplay(Named(kDisplays, v));
            else if (k == "positionType") ok = node->SetPositionType(Named(kPositionTypes, v));
            else if (k == "direction") ok = node->SetDirection(Named(kDirections, v));
            else if (k == "gapColumn") ok = node->SetGap(FlexGutter::Column, float(json_object_get_double(v)));
            else if (k == "gapRow") ok = node->SetGap(FlexGutter::Row, float(json_object_get_double(v)));
            else if (k == "gap") ok = node->SetGap(FlexGutter::All, float(json_object_get_double(v)));
            else if (kInsets.count(k)) ok = node->SetPosition(kInsets.at(k), Length(v));
            else {
                bool found = false;
                for (const char* prefix : {"margin", "padding", "border"}) {
                    if (k.rfind(prefix, 0) != 0 || !kEdgeSuffixes.count(k.substr(std::strlen(prefix)))) continue;
                    const FlexEdge edge = kEdgeSuffixes.at(k.substr(std::strlen(prefix)));
                    found = true;
                    if (prefix[0] == 'm') ok = node->SetMargin(edge, Length(v));
                    else if (prefix[0] == 'p') ok = node->SetPadding(edge, Length(v));
                    else ok = node->SetBorder(edge, float(json_object_get_double(v)));
                }
                EXPECT_TRUE(found) << "unknown style key " << k;
            }
            EXPECT_TRUE(ok) << k;
        }
        if (json_object* children = Member(shape, "children")) {
            for (size_t i = 0; i < json_object_array_length(children); ++i)
                EXPECT_TRUE(node->InsertChild(Build(config, json_object_array_get_idx(children, i)), i));
        }
        return node;
    }

private:
    Json cases_, expected_;
    std::map<std::string, Measure> measures_;
};

void Rows(FlexNode* n, std::vector<std::vector<float>>& out) {
    out.push_back({n->LayoutLeft(), n->LayoutTop(), n->LayoutWidth(), n->LayoutHeight(), n->LayoutRight(),
                   n->LayoutBottom(), n->LayoutMargin(FlexEdge::Left), n->LayoutMargin(FlexEdge::Top),
                   n->LayoutMargin(FlexEdge::Right), n->LayoutMargin(FlexEdge::Bottom),
                   n->LayoutPadding(FlexEdge::Left), n->LayoutPadding(FlexEdge::Top), n->LayoutPadding(FlexEdge::Right),
                   n->LayoutPadding(FlexEdge::Bottom)});
    for (size_t i = 0; i < n->ChildCount(); ++i) Rows(n->Child(i), out);
}

void FreeTree(FlexNode* n) {
    while (n->ChildCount() > 0) {
        FlexNode* c = n->Child(0);
        n->RemoveChild(c);
        FreeTree(c);
    }
    FlexNode::Free(n);
}

const char* const kColumns[] = {"left",        "top",        "width",        "height",       "right",
                                "bottom",      "marginLeft", "marginTop",    "marginRight",  "marginBottom",
                                "paddingLeft", "paddingTop", "paddingRight", "paddingBottom"};

float Owner(json_object* c, const char* key) {
    json_object* v = Member(c, key);
    return v && !json_object_is_type(v, json_type_null) ? float(json_object_get_double(v)) : NAN;
}

TEST(FlexCorpus, EveryCaseMatchesTheReference) {
    Corpus corpus;
    ASSERT_TRUE(corpus.Loaded()) << "cannot read " FLEX_ORACLE_DIR "/cases.json or expected.json";
    json_object* cases = corpus.Cases();
    json_object* scales = corpus.Scales();
    int compared = 0;
    for (size_t ci = 0; ci < json_object_array_length(cases); ++ci) {
        json_object* c = json_object_array_get_idx(cases, ci);
        const char* name = json_object_get_string(Member(c, "name"));
        json_object* expected = corpus.Expected(name);
        ASSERT_NE(expected, nullptr) << name << " is not in expected.json: run gen.mjs";
        json_object_object_foreach(expected, dirName, byScale) {
            for (size_t si = 0; si < json_object_array_length(scales); ++si) {
                const double scale = json_object_get_double(json_object_array_get_idx(scales, si));
                char scaleKey[32];
                std::snprintf(scaleKey, sizeof scaleKey, "%g", scale);
                json_object* rows = Member(byScale, scaleKey);
                ASSERT_NE(rows, nullptr) << name << " " << dirName << " " << scaleKey;
                FlexConfig config;
                ASSERT_TRUE(config.SetPointScaleFactor(float(scale)));
                FlexNode* root = corpus.Build(&config, Member(c, "node"));
                ASSERT_TRUE(root->CalculateLayout(Owner(c, "width"), Owner(c, "height"), kDirections.at(dirName)));
                std::vector<std::vector<float>> got;
                Rows(root, got);
                ASSERT_EQ(got.size(), json_object_array_length(rows)) << name;
                bool reported = false;
                for (size_t ni = 0; ni < got.size() && !reported; ++ni) {
                    json_object* row = json_object_array_get_idx(rows, ni);
                    for (size_t k = 0; k < got[ni].size(); ++k) {
                        json_object* v = json_object_array_get_idx(row, k);
                        const double want = json_object_is_type(v, json_type_null) ? NAN : json_object_get_double(v);
                        const bool same =
                            std::isnan(want) ? std::isnan(got[ni][k]) : std::fabs(got[ni][k] - want) <= 1e-3;
                        if (!same) {
                            ADD_FAILURE() << name << " " << dirName << " scale " << scaleKey << ": node " << ni << " "
                                          << kColumns[k] << " is " << got[ni][k] << ", the reference gives " << want;
                            reported = true;  // the first difference of a layout says enough
                            break;
                        }
                    }
                }
                ++compared;
                FreeTree(root);
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
