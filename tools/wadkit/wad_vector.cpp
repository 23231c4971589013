// Vector sprite art in both layouts, written as given.
#include <algorithm>
#include <cstring>

#include "wadkit.h"

namespace {

struct Out {
    std::vector<uint8_t> b;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
    void Pad(size_t n) {
        while (n++ % 4) b.push_back(0);
    }
    void Floats(const std::vector<float>& v) {
        for (float f : v) F32(f);
    }
    void Words(const std::vector<uint32_t>& v) {
        for (uint32_t w : v) U32(w);
    }
    void Matrix(const std::vector<float>& m) {
        for (size_t i = 0; i < 9; ++i) F32(i < m.size() ? m[i] : 0.0f);
    }
};

void Shape(Out& o, const WadVectorShape& s, const WadVectorArt& art) {
    o.U32(uint32_t(s.subshapes.size()));
    const bool gradientImage = art.svg || art.version >= 8;
    const bool fillFringe = art.svg || art.version >= 5, strokeFringe = art.svg || art.version >= 6;
    for (const WadVectorSubshape& sub : s.subshapes) {
        o.U32(uint32_t(sub.fills.size()));
        o.U32(uint32_t(sub.lineColours.size()));
        o.U32(uint32_t(sub.meshes.size()));
        for (const WadVectorFill& f : sub.fills) {
            o.U32(f.type);
            if (f.type == 1) {
                o.U32(f.colour);
            } else if (f.type == 2) {
                o.U32(f.gradientKind);
                if (gradientImage) o.I32(f.gradientImage);
                o.Matrix(f.matrix);
                o.U32(uint32_t(f.stops.size()));
                for (auto [ratio, colour] : f.stops) o.U32(ratio), o.U32(colour);
            } else if (f.type == 3) {
                o.U32(f.bitmapKind);
                o.U32(f.bitmapId);
                o.Matrix(f.matrix);
            }
        }
        o.Words(sub.lineColours);
        for (const WadVectorMesh& m : sub.meshes) {
            o.U32(0);
            o.I32(m.fill);
            o.I32(m.line);
            o.U32(uint32_t(m.vertices.size() / 2));
            o.U32(uint32_t(m.colours.size()));
            o.U32(uint32_t(m.edges.size() / 2));
            o.U32(uint32_t(m.triangles.size() / 3));
            o.U32(uint32_t(m.strokeVertices.size() / 2));
            o.U32(uint32_t(m.strokeTriangles.size() / 3));
            if (fillFringe) o.U32(uint32_t(m.fringeEdges.size() / 2)), o.U32(uint32_t(m.fringeOffsets.size() / 2));
            if (strokeFringe)
                o.U32(uint32_t(m.strokeFringeEdges.size() / 2)), o.U32(uint32_t(m.strokeFringeOffsets.size() / 2));
            o.Floats(m.vertices);
            o.Words(m.colours);
            o.Words(m.edges);
            o.Words(m.triangles);
            o.Floats(m.strokeVertices);
            o.Words(m.strokeTriangles);
            if (fillFringe) o.Words(m.fringeEdges), o.Floats(m.fringeOffsets);
            if (strokeFringe) o.Words(m.strokeFringeEdges), o.Floats(m.strokeFringeOffsets);
        }
    }
}

void Masks(Out& o, const WadVectorArt& art) {
    for (const std::vector<uint8_t>& m : art.masks) {
        o.U32(uint32_t(m.size()));
        o.Bytes(m);
        o.Pad(m.size());
    }
}

}  // namespace

std::vector<uint8_t> WadVectorBlob(const WadVectorArt& art) {
    Out o;
    if (art.svg) {
        if (art.version >= 4) {
            o.U32(uint32_t(art.frameTable.size()));
            o.Words(art.frameTable);
            o.U32(uint32_t(art.shapes.size()));
        }
        for (const WadVectorShape& s : art.shapes) {
            o.U32(0);
            for (float b : s.bounds) o.F32(b);
            Shape(o, s, art);
        }
        o.I32(int32_t(art.masks.size()));
        o.I32(art.width);
        o.I32(art.height);
        Masks(o, art);
        return o.b;
    }
    const uint32_t tables = uint32_t(art.jpegTables.size());
    if (art.version > 4) {
        o.U32(tables | 0x80000000u);
        o.I32(art.version);
    } else {
        o.U32(tables);
    }
    o.Bytes(art.jpegTables);
    o.Pad(art.jpegTables.size());
    o.I32(int32_t(art.items.size()));
    for (const WadVectorItem& item : art.items) {
        o.U32(item.type);
        o.U32(item.id);
        if (item.type == 1) {
            for (float b : item.shape.bounds) o.F32(b);
            Shape(o, item.shape, art);
        } else if (item.type == 2) {
            const WadVectorBitmap& b = item.bitmap;
            o.U32(b.format), o.U32(b.width), o.U32(b.height);
            if (art.version >= 8) {
                o.I32(b.frameImage);
            } else {
                o.U32(uint32_t(b.image.size())), o.U32(uint32_t(b.alpha.size())), o.U32(uint32_t(b.palette.size()));
                o.Bytes(b.image), o.Bytes(b.alpha), o.Bytes(b.palette);
                o.Pad(b.image.size() + b.alpha.size() + b.palette.size());
            }
        }
    }
    o.U32(art.timelineReserved);
    o.I32(int32_t(art.frames.size()));
    for (float b : art.bounds) o.F32(b);
    o.I32(int32_t(art.masks.size()));
    o.I32(art.width);
    o.I32(art.height);
    for (const WadVectorFrame& f : art.frames) {
        o.I32(int32_t(f.objects.size()));
        for (float b : f.bounds) o.F32(b);
        for (const WadVectorObject& ob : f.objects) {
            o.U32(ob.draw);
            o.I32(ob.item), o.I32(ob.depth), o.I32(ob.clipDepth);
            for (int k : {2, 1, 0, 3}) o.I32(ob.mult[k]);
            for (int k : {2, 1, 0, 3}) o.I32(ob.add[k]);
            for (float b : ob.bounds) o.F32(b);
            o.Matrix(ob.matrix);
        }
    }
    Masks(o, art);
    return o.b;
}

WadVectorArt WadVectorRects(bool svg, int32_t version, const std::vector<WadVectorRect>& rects) {
    WadVectorArt art;
    art.svg = svg;
    art.version = version;
    const float unit = svg ? 1.0f : 20.0f;  // the first layout is in twentieths of a pixel
    float u[4] = {0, 0, 0, 0};
    WadVectorFrame frame;
    for (size_t i = 0; i < rects.size(); ++i) {
        const WadVectorRect& r = rects[i];
        const float x0 = r.x0 * unit, y0 = r.y0 * unit, x1 = r.x1 * unit, y1 = r.y1 * unit;
        WadVectorShape shape;
        shape.bounds[0] = r.x0, shape.bounds[1] = r.x1, shape.bounds[2] = r.y0, shape.bounds[3] = r.y1;
        WadVectorSubshape sub;
        WadVectorFill fill;
        fill.colour = r.colour;
        sub.fills.push_back(fill);
        WadVectorMesh m;
        m.fill = 0;
        m.vertices = {x0, y0, x1, y0, x1, y1, x0, y1};
        m.edges = {0, 1, 1, 2, 2, 3, 3, 0};
        m.triangles = {0, 1, 2, 0, 2, 3};
        if (r.fringe) {
            m.fringeEdges = m.edges;
            m.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
        }
        sub.meshes.push_back(m);
        shape.subshapes.push_back(sub);
        u[0] = i ? std::min(u[0], r.x0) : r.x0;
        u[1] = i ? std::max(u[1], r.x1) : r.x1;
        u[2] = i ? std::min(u[2], r.y0) : r.y0;
        u[3] = i ? std::max(u[3], r.y1) : r.y1;
        if (svg) {
            art.frameTable.push_back(uint32_t(i));
            art.shapes.push_back(shape);
        } else {
            WadVectorItem item;
            item.id = uint32_t(i + 1);
            item.shape = shape;
            for (float& b : item.shape.bounds) b *= unit;
            art.items.push_back(item);
            WadVectorObject o;
            o.item = int32_t(i);
            o.depth = int32_t(i + 1);
            o.clipDepth = r.clipDepth;
            frame.objects.push_back(o);
        }
    }
    if (!svg) {
        for (int k = 0; k < 4; ++k) art.bounds[k] = u[k] * unit, frame.bounds[k] = u[k] * unit;
        art.frames.push_back(frame);
    }
    return art;
}
