// PlumeBufferWriteXML: a document held in the shape the XML reader makes
// (xml_reader.cpp) as XML text: the prolog line when its attributes has
// members, then the root elements back to back, each with its tag, its
// attributes in listed order and its text or its children, a tab a level and
// a carriage return between the lines of an element. Attribute values and
// texts are written as entities where they hold &, <, > or quotes, so no
// value adds markup; tag and attribute names are written as they are.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/text_values.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class XmlWriter {
public:
    explicit XmlWriter(Out& out) : out_(out) {}

    void Document(const RValue& doc) {
        text::Held prolog, attributes;
        text::GetMember(doc, "prolog", prolog.get());
        if (IsStruct(*prolog.get())) {
            text::GetMember(*prolog.get(), "attributes", attributes.get());
            if (IsStruct(*attributes.get())) {
                Members members(*attributes.get(), false, names_);
                if (members.size() > 0) {
                    out_.Text("<?xml");
                    Attributes(members);
                    out_.Text("?>\n");
                }
            }
        }
        Children(doc, nullptr, 0);
    }

    // One element and its children; `indent` is its level.
    void Element(const RValue& e, int32_t indent) {
        CheckDepth(indent);
        if (!text::HasMember(e, "type")) throw Failure{"Plume:\nAn XML element has no member \"type\"\n "};
        text::Held type, attributes, body;
        text::GetMember(e, "type", type.get());
        std::string tag;
        AppendValueText(&tag, *type.get());
        Tabs(indent);
        out_.Text("<");
        out_.Text(tag);
        text::GetMember(e, "attributes", attributes.get());
        if (IsStruct(*attributes.get())) {
            Members members(*attributes.get(), false, names_);
            Attributes(members);
        }
        out_.Text(">");
        text::GetMember(e, "text", body.get());
        if (body.get()->kind != KIND_UNDEFINED) {
            Escaped(*body.get());
        } else {
            Children(e, &indent, indent + 1);
        }
        out_.Text("</");
        out_.Text(tag);
        out_.Text(">");
    }

private:
    void Tabs(int32_t n) {
        for (int32_t i = 0; i < n; ++i) out_.Text("\t");
    }

    // The elements of member "children"; inside an element (`own` its
    // level) each on a line of its own, the closing line at its level.
    void Children(const RValue& parent, const int32_t* own, int32_t level) {
        text::Held children;
        text::GetMember(parent, "children", children.get());
        if (children.get()->kind != KIND_ARRAY) return;
        const RValue list = *children.get();
        Elements elements(list);
        if (elements.size() == 0) return;
        for (uint32_t i = 0; i < elements.size(); ++i) {
            const RValue child = elements.Get(i);
            if (own) out_.U8(13);
            Element(child, level);
        }
        if (own) {
            out_.U8(13);
            Tabs(*own);
        }
    }

    void Attributes(Members& members) {
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            out_.Text(" ");
            out_.Text({name, length});
            out_.Text("=\"");
            Escaped(value);
            out_.Text("\"");
        }
    }

    // `string` of the value with &, <, >, " and ' as entities.
    void Escaped(const RValue& v) {
        text_.clear();
        AppendValueText(&text_, v);
        escaped_.clear();
        for (const char c : text_) {
            switch (c) {
                case '&': escaped_ += "&amp;"; break;
                case '<': escaped_ += "&lt;"; break;
                case '>': escaped_ += "&gt;"; break;
                case '"': escaped_ += "&quot;"; break;
                case '\'': escaped_ += "&apos;"; break;
                default: escaped_ += c;
            }
        }
        out_.Text(escaped_);
    }

    Out& out_;
    std::string text_, escaped_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeBufferWriteXML(buffer, struct): returns undefined.
KVL_SCRIPT(kvl_Script_PlumeBufferWriteXML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_tell, args[0]);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(args[0]));
        XmlWriter(out).Document(root.get());
        return kvl::Value();
    });
    return f.Return();
}

// function __PlumeToXMLBufferInner(buffer, element, indent): one element, at
// the level of the tabs of `indent`.
KVL_SCRIPT(kvl_Script___PlumeToXMLBufferInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Line(1), f.Call(b_buffer_tell, args[0]);
    kvl::Value indent = args[2];
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(args[0]));
        XmlWriter(out).Element(root.get(), int32_t(std::string_view(indent.Text() ? indent.Text() : "").size()));
        return kvl::Value();
    });
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteXML) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteXML);
    f.Line(2), PLUME_BIND(__PlumeToXMLBufferInner);
    return f.Return();
}
