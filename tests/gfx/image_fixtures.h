// Encoded images made in the test by the libraries themselves (libpng,
// libjpeg, giflib, bzip2), and the hand-made headers of the simple kinds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// PNG of `colourType` (PNG_COLOR_TYPE_*) and `bitDepth`; `rows` packed as
// libpng takes them. `palette`/`trns` for palette images (RGB triples, alphas).
Bytes Fixture_Png(int32_t w, int32_t h, int colourType, int bitDepth, const Bytes& rows, const Bytes& palette = {},
                  const Bytes& trns = {});
// RGBA8 PNG.
Bytes Fixture_PngRgba(int32_t w, int32_t h, const Bytes& rgba);
// A baseline JPEG of 1 (grey) or 3 (RGB) components at quality 95.
Bytes Fixture_Jpeg(int32_t w, int32_t h, int components, const Bytes& samples);
// A GIF: logical screen sw x sh, its first image at (left, top) of iw x ih with
// `indices`; the colour map global or the image's own (none when empty);
// `transparent` >= 0 adds a graphics control block marking that index.
struct GifDesc {
    int32_t sw, sh, left = 0, top = 0, iw, ih;
    Bytes indices;
    Bytes colours;  // RGB triples, a power of two of them
    bool globalMap = true;
    int transparent = -1;
    bool interlaced = false;  // rows stored in the four interlace passes
};
Bytes Fixture_Gif(const GifDesc& desc);
// A "2zoq" image: the plain image `fioq` bzip2-packed; `declared` overrides
// the unpacked size it states (0: the true size).
Bytes Fixture_Packed(const Bytes& fioq, uint32_t declared = 0);
// A plain "fioq" image of w x h with the opcode stream.
Bytes Fixture_Compact(uint16_t w, uint16_t h, const Bytes& stream);
