// The XML reader over bytes: elements, attributes, entities, text runs, the
// prolog, comments and closing tags as the scanner takes them.
#include "lib/plume/xml_reader.h"

#include <string>

#include "text_fixture.h"

namespace {

std::string ReadXml(const std::string& text, std::string* error = nullptr) {
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    const std::string raised = RaisedMessage([&] {
        PlumeXml_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, int64_t(text.size()),
                      &out);
    });
    if (error) *error = raised;
    return raised.empty() ? Describe(out) : "";
}

class PlumeXml : public PlumeTextTest {};

TEST_F(PlumeXml, ReadsTheScannersCases) {
    const struct {
        std::string text, value;
    } cases[] = {
        {"", R"({type:"root"})"},
        {"\xEF\xBB\xBFjunk <a>hello</a>", R"({children:[{text:"hello",type:"a"}],type:"root"})"},
        {"<a><b/></a>", R"({children:[{children:[{type:"b"}],text:"",type:"a"}],type:"root"})"},
        {"<a>\n<b/></a>", R"({children:[{children:[{type:"b"}],type:"a"}],type:"root"})"},
        {"<a>x<b/>y</a>", R"({children:[{children:[{type:"b"}],text:"x",type:"a"}],type:"root"})"},
        {"<a>one\ntwo</a>", R"({children:[{type:"a"}],type:"root"})"},
        {"<a> w </a>", R"({children:[{text:" w ",type:"a"}],type:"root"})"},
        {R"(<a x="1"  y="2"/>)", R"({children:[{attributes:{x:"1",y:"2"},type:"a"}],type:"root"})"},
        {"<br /><br/>", R"({children:[{type:"br"},{type:"br"}],type:"root"})"},
        {"<a\tx=\"1\">", R"({children:[{type:"a\tx=\"1\""}],type:"root"})"},
        {"<a x='1'>", R"({children:[{type:"a"}],type:"root"})"},
        {R"(<a b c="1">)", R"({children:[{attributes:{b:"1"},type:"a"}],type:"root"})"},
        {R"(<a x="&amp;lt;" y="&amp;quot;" z="&lt;&gt;&apos;&#65;">&lt;</a>)",
         R"({children:[{attributes:{x:"&lt;",y:"\"",z:"<>'&#65;"},text:"&lt;",type:"a"}],type:"root"})"},
        {"<a></b><c/>", R"({children:[{text:"",type:"a"},{type:"c"}],type:"root"})"},
        {R"(<?xml version="1.0"?><r/>)",
         R"({children:[{type:"r"}],prolog:{attributes:{version:"1.0"},type:"prolog"},type:"root"})"},
        {R"(<?a v="1"?><?b v="2"?>)", R"({prolog:{attributes:{v:"2"},type:"prolog"},type:"root"})"},
        {"<!DOCTYPE html><a/> -- --><b/>", R"({children:[{type:"b"}],type:"root"})"},
        {"<!--a/b--><c/>", R"({children:[{type:"c"}],type:"root"})"},
        {"<!-- <x y=\"1\"> --><c/>", R"({children:[{type:"c"}],type:"root"})"},
        // Nameless attributes take no value, and nothing outside the tag is read.
        {R"(<a ="1" b="2">)", R"({children:[{attributes:{b:"2"},type:"a"}],type:"root"})"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ReadXml(c.text, &error), c.value) << c.text << " raised " << error;
    }
}

TEST_F(PlumeXml, RaisesWhatTheStoresAndReadsRaise) {
    std::string error;
    ReadXml(R"(<a @@x="1">)", &error);
    EXPECT_EQ(error, "illegal to use internal names (names that start with @@)");
    // More closing tags than open nodes: the root is returned while nothing
    // more is stored, and the next node has nothing to hang from.
    EXPECT_EQ(ReadXml("<a></a></b>"), R"({children:[{text:"",type:"a"}],type:"root"})");
    ReadXml("<a></a></b><c>", &error);
    EXPECT_NE(error, "");
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    EXPECT_EQ(RaisedMessage([&] { PlumeXml_Read(reinterpret_cast<const uint8_t*>("<a>"), 3, 0, 4, &out); }),
              "Attempting to read from outside the buffer, returning 0");
}

}  // namespace
