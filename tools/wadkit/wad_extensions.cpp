// EXTN: the extension packages, their files, functions and options. Every
// record is laid out after the list that points at it; a slot marked empty
// gets offset 0.
#include "wadkit.h"

namespace {

// Writes an offset field now whose target (a position in this payload) is
// filled in once the record is placed.
uint32_t Hole(CWadPayload& p) {
    const uint32_t at = p.Size();
    p.fixups.push_back({at, EWadField::Offset, true, WadTarget::Self(0), 0});
    p.U32(0);
    return static_cast<uint32_t>(p.fixups.size() - 1);
}

void Aim(CWadPayload& p, uint32_t hole) { p.fixups[hole].target = WadTarget::Self(p.Size()); }

// A list of count then one offset per element; `write` places element i.
template <typename T, typename F>
void List(CWadPayload& p, const std::vector<T>& items, F write) {
    p.Count(static_cast<uint32_t>(items.size()));
    std::vector<int64_t> holes;
    for (const T& item : items) {
        if (item.empty) p.U32(0);
        holes.push_back(item.empty ? -1 : int64_t(Hole(p)));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty) continue;
        Aim(p, uint32_t(holes[i]));
        write(items[i]);
    }
}

}  // namespace

std::string Wad_Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

uint32_t CWadWriter::AddExtensions(const std::vector<WadExtension>& packages) {
    CWadPayload p;
    p.Count(static_cast<uint32_t>(packages.size()));
    std::vector<int64_t> holes;
    for (const WadExtension& e : packages) {
        if (e.empty) p.U32(0);
        holes.push_back(e.empty ? -1 : int64_t(Hole(p)));
    }
    for (size_t i = 0; i < packages.size(); ++i) {
        const WadExtension& e = packages[i];
        if (e.empty) continue;
        Aim(p, uint32_t(holes[i]));
        p.String(OptStr(e.origin));
        p.String(OptStr(e.name));
        p.String(OptStr(e.version));
        p.String(OptStr(e.extraName));
        const uint32_t files = Hole(p), options = Hole(p);
        Aim(p, files);
        List(p, e.files, [&](const WadExtensionFile& f) {
            p.String(OptStr(f.name));
            p.String(OptStr(f.finalName));
            p.String(OptStr(f.initName));
            p.I32(f.kind);
            List(p, f.functions, [&](const WadExtensionFunction& fn) {
                p.String(OptStr(fn.name));
                p.I32(fn.id);
                p.I32(fn.kind);
                p.I32(fn.resultType);
                p.String(OptStr(fn.externalName));
                p.Count(static_cast<uint32_t>(fn.argTypes.size()));
                for (int32_t t : fn.argTypes) p.I32(t);
            });
        });
        Aim(p, options);
        List(p, e.options, [&](const WadExtensionOption& o) {
            p.String(OptStr(o.name));
            p.String(OptStr(o.value));
            p.I32(o.type);
        });
    }
    return AddChunk("EXTN", std::move(p));
}
