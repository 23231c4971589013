// UILR: the UI layers, each a tree of flex panels and elements. Offsets are
// file offsets; each node is written after its children, so every offset in
// a header points back at a record already placed, and the root offsets at
// the chunk's start are filled in last.
#include "wadkit.h"

namespace {

void Length(CWadPayload& p, const WadUILength& l) {
    p.F32(l.value);
    p.I32(l.unit);
}

void FlexProps(CWadPayload& p, const WadUIFlexProps& f) {
    p.I32(f.alignItems);
    p.I32(f.flexDirection);
    p.I32(f.flexWrap);
    p.I32(f.alignContent);
    p.F32(f.rowGap);
    p.F32(f.columnGap);
    for (const WadUILength& l : f.padding) Length(p, l);
    p.I32(f.justifyContent);
    p.I32(f.direction);
}

void ElementFlex(CWadPayload& p, const WadUIElementFlex& f) {
    p.U32(f.visible ? 1 : 0);
    p.I32(f.anchor);
    p.U32(f.stretchWidth ? 1 : 0);
    p.U32(f.stretchHeight ? 1 : 0);
    p.U32(f.tileHorizontal ? 1 : 0);
    p.U32(f.tileVertical ? 1 : 0);
    p.U32(f.keepAspect ? 1 : 0);
}

class UIWriter {
public:
    UIWriter(CWadWriter& w, CWadPayload& p) : w_(w), p_(p) {}

    // A container header {type, properties, count, child offsets} after its
    // children and its properties record; its position.
    template <class Props>
    uint32_t Container(uint32_t type, const std::vector<WadUINode>& children, Props props) {
        std::vector<uint32_t> at;
        for (const WadUINode& c : children) at.push_back(c.empty ? 0 : Node(c));
        const uint32_t record = p_.Size();
        props();
        const uint32_t header = p_.Size();
        p_.U32(type);
        p_.Offset(WadTarget::Self(record));
        p_.Count(uint32_t(children.size()));
        for (uint32_t a : at) {
            if (a == 0) p_.U32(0);
            else p_.Offset(WadTarget::Self(a));
        }
        return header;
    }

    uint32_t Node(const WadUINode& n) {
        switch (n.type) {
            case 1:
                return Container(1, n.children, [&] {
                    p_.String(n.name ? w_.Str(*n.name) : WadString{});
                    for (const WadUILength& l : n.lengths) Length(p_, l);
                    p_.U32(n.clip ? 1 : 0);
                    p_.I32(n.positionType);
                    p_.I32(n.alignSelf);
                    for (const WadUILength& l : n.margins) Length(p_, l);
                    p_.F32(n.flexGrow);
                    p_.F32(n.flexShrink);
                    FlexProps(p_, n.props);
                });
            case 3: {
                const uint32_t at = p_.Size();
                p_.U32(3);
                p_.Zeros(8);
                p_.I32(n.x);
                p_.I32(n.y);
                p_.I32(n.asset);
                p_.I32(n.instanceId);
                p_.I32(n.creationCode);
                p_.F32(n.xScale);
                p_.F32(n.yScale);
                p_.F32(n.speed);
                p_.I32(n.imageIndex);
                p_.U32(n.colour);
                p_.F32(n.angle);
                p_.I32(n.preCreationCode);
                ElementFlex(p_, n.flex);
                return at;
            }
            case 4:
            case 5: {
                const uint32_t at = p_.Size();
                p_.U32(n.type);
                p_.Zeros(8);
                p_.String(n.name ? w_.Str(*n.name) : WadString{});
                p_.I32(n.asset);
                p_.I32(n.x);
                p_.I32(n.y);
                p_.F32(n.xScale);
                p_.F32(n.yScale);
                p_.U32(n.colour);
                p_.F32(n.speed);
                p_.I32(n.speedType);
                p_.F32(n.head);
                p_.F32(n.angle);
                ElementFlex(p_, n.flex);
                return at;
            }
            case 6: {
                const uint32_t at = p_.Size();
                p_.U32(6);
                p_.Zeros(8);
                p_.String(n.name ? w_.Str(*n.name) : WadString{});
                p_.I32(n.x);
                p_.I32(n.y);
                p_.I32(n.font);
                p_.F32(n.xScale);
                p_.F32(n.yScale);
                p_.F32(n.angle);
                p_.U32(n.colour);
                p_.F32(n.originX);
                p_.F32(n.originY);
                p_.String(w_.Str(n.text));
                p_.I32(n.alignment);
                p_.F32(n.charSpacing);
                p_.F32(n.lineSpacing);
                p_.F32(n.paragraphSpacing);
                p_.F32(n.frameWidth);
                p_.F32(n.frameHeight);
                p_.U32(n.wrap ? 1 : 0);
                p_.U32(n.wrapMode ? 1 : 0);
                p_.I32(n.textOrigin);
                ElementFlex(p_, n.flex);
                return at;
            }
            default: {
                const uint32_t at = p_.Size();
                p_.U32(n.type);
                return at;
            }
        }
    }

    uint32_t Layer(const WadUILayer& l) {
        return Container(l.type, l.children, [&] {
            p_.String(w_.Str(l.name));
            p_.I32(l.space);
            p_.U32(l.visible ? 1 : 0);
            FlexProps(p_, l.props);
        });
    }

private:
    CWadWriter& w_;
    CWadPayload& p_;
};

}  // namespace

uint32_t CWadWriter::AddUILayers(const std::vector<WadUILayer>& layers) {
    CWadPayload p;
    p.Count(uint32_t(layers.size()));
    std::vector<size_t> rootFixups;
    for (const WadUILayer& l : layers) {
        if (l.empty) {
            p.U32(0);
            continue;
        }
        rootFixups.push_back(p.fixups.size());
        p.Offset(WadTarget::Self(0));
    }
    UIWriter writer(*this, p);
    size_t next = 0;
    for (const WadUILayer& l : layers) {
        if (l.empty) continue;
        p.fixups[rootFixups[next++]].target = WadTarget::Self(writer.Layer(l));
    }
    return AddChunk("UILR", std::move(p));
}
