// The VDF and XML writers: the examples and edge cases as texts, the errors,
// and libxml2, which parses every XML document with one root. Rows marked
// "mended" differ from what the library wrote: VDF keys went unescaped, and
// XML attribute values and texts went out as markup.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

TEST_F(PlumeWriterTest, VdfTexts) {
    struct Case {
        const char* what;
        Value value;
        const char* text;
        const char* error = "";
    };
    const Case kCases[] = {
        {"the example", Obj({{"a", Value(1)}, {"b", Obj({{"c", Str("x")}})}}), "\"a\" \"1\"\n\"b\"\n{\n\t\"c\" \"x\"\n}"},
        {"an empty root writes nothing", Obj({}), ""},
        {"scalars quoted as string gives them", Obj({{"t", Value(true)}, {"u", Value()}, {"n", Value(1.5)}}),
         "\"n\" \"1.50\"\n\"t\" \"1\"\n\"u\" \"undefined\""},
        {"values escaped", Obj({{"s", Str("a\nb\"c\\")}}), "\"s\" \"a\\nb\\\"c\\\\\""},
        {"mended: keys escaped as values are", Obj({{"a\"b\\", Value(1)}}), "\"a\\\"b\\\\\" \"1\""},
        {"an empty nested struct", Obj({{"a", Obj({})}}), "\"a\"\n{\n}"},
        {"two levels deep", Obj({{"a", Obj({{"b", Obj({{"c", Value(1)}})}})}}),
         "\"a\"\n{\n\t\"b\"\n\t{\n\t\t\"c\" \"1\"\n\t}\n}"},
        {"sorted at every level", Obj({{"z", Obj({{"y", Value(1)}, {"x", Value(2)}})}, {"B", Value(3)}}),
         "\"B\" \"3\"\n\"z\"\n{\n\t\"x\" \"2\"\n\t\"y\" \"1\"\n}"},
        {"an array raises", Obj({{"a", Arr({Value(1)})}}), "\"a\"", "Plume:\nArrays are not supported by the VDF format\n "},
        {"a root that is no struct raises", Arr({}), "", "Plume:\nTop-level data structure must be a struct\n "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        Value returned;
        const std::vector<uint8_t> bytes =
            Written(plume::v_PlumeBufferWriteVDF, {c.value, Value(true)}, &error, 1, 1, 16, 0, &returned);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
        EXPECT_EQ(error, c.error);
        if (error.empty()) {
            EXPECT_EQ(Show(returned).rfind("ref ", 0), 0u) << "the buffer comes back";
        }
    }
}

// An element of the reader's shape.
Value Element(const char* type, Value attributes, Value text, Value children = Value()) {
    return Obj({{"type", Str(type)}, {"attributes", attributes}, {"text", text}, {"children", children}});
}

Value Document(Value prologAttributes, Value children) {
    return Obj({{"prolog", Obj({{"attributes", prologAttributes}})}, {"children", children}});
}

TEST_F(PlumeWriterTest, XmlTexts) {
    struct Case {
        const char* what;
        Value value;
        const char* text;
        bool oneRoot = true;
        const char* error = "";
    };
    const Case kCases[] = {
        {"the example",
         Document(Obj({{"version", Str("1.0")}}),
                  Arr({Element("a", Value(), Value(), Arr({Element("b", Value(), Str("hi"))}))})),
         "<?xml version=\"1.0\"?>\n<a>\r\t<b>hi</b>\r</a>"},
        {"never self-closing", Document(Obj({}), Arr({Element("a", Obj({}), Value(), Arr({}))})), "<a></a>"},
        {"an empty text wins over children",
         Document(Value(), Arr({Element("a", Value(), Str(""), Arr({Element("b", Value(), Str("x"))}))})), "<a></a>"},
        {"texts of other kinds as string gives them", Document(Value(), Arr({Element("a", Value(), Value(true))})),
         "<a>1</a>"},
        {"attributes in order, a nested level indented",
         Document(Value(), Arr({Element("a", Value(), Value(),
                                        Arr({Element("b", Value(), Value(), Arr({Element("c", Obj({{"k", Value(2)}}),
                                                                                         Str("t"))}))}))})),
         "<a>\r\t<b>\r\t\t<c k=\"2\">t</c>\r\t</b>\r</a>"},
        {"mended: markup in values as entities",
         Document(Value(), Arr({Element("a", Obj({{"q", Str("\"<&>'")}}), Str("x<y&z>\""))})),
         "<a q=\"&quot;&lt;&amp;&gt;&apos;\">x&lt;y&amp;z&gt;&quot;</a>"},
        {"root elements back to back",
         Document(Value(), Arr({Element("a", Value(), Str("1")), Element("b", Value(), Str("2"))})),
         "<a>1</a><b>2</b>", false},
        {"no children: nothing", Obj({}), "", false},
        {"an element without a type raises", Document(Value(), Arr({Obj({{"text", Str("x")}})})), "", false,
         "Plume:\nAn XML element has no member \"type\"\n "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        Value returned;
        const std::vector<uint8_t> bytes = Written(plume::v_PlumeBufferWriteXML, {c.value}, &error, 1, 1, 16, 0, &returned);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Show(returned), "undefined");
        if (!c.oneRoot) continue;
        xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "written.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        EXPECT_NE(doc, nullptr) << text;
        if (doc) xmlFreeDoc(doc);
    }
    // libxml2 reads the markup characters back as text, not as elements.
    const std::string text =
        WrittenText(plume::v_PlumeBufferWriteXML,
                    {Document(Value(), Arr({Element("a", Obj({{"q", Str("<b>")}}), Str("<b>&amp;</b>"))}))});
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "written.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_EQ(root->children->type, XML_TEXT_NODE);
    xmlChar* content = xmlNodeGetContent(root);
    xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("q"));
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "<b>&amp;</b>");
    EXPECT_STREQ(reinterpret_cast<const char*>(attribute), "<b>");
    xmlFree(content);
    xmlFree(attribute);
    xmlFreeDoc(doc);
}

}  // namespace
