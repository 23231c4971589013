#include "gfx/image_fixtures.h"

#include <bzlib.h>
#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <jpeglib.h>

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

}  // namespace

Bytes Fixture_Png(int32_t w, int32_t h, int colourType, int bitDepth, const Bytes& rows, const Bytes& palette,
                  const Bytes& trns) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), bitDepth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    const size_t pitch = rows.size() / size_t(h);
    for (int32_t y = 0; y < h; ++y) png_write_row(png, rows.data() + size_t(y) * pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes Fixture_PngRgba(int32_t w, int32_t h, const Bytes& rgba) {
    return Fixture_Png(w, h, PNG_COLOR_TYPE_RGBA, 8, rgba);
}

Bytes Fixture_Jpeg(int32_t w, int32_t h, int components, const Bytes& samples) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(info.next_scanline) * size_t(w) * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes Fixture_Gif(const GifDesc& desc) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif) throw std::runtime_error("gif open");
    const int count = int(desc.colours.size() / 3);
    ColorMapObject* map = nullptr;
    if (count > 0) {
        std::vector<GifColorType> colours;
        for (int i = 0; i < count; ++i)
            colours.push_back(
                {desc.colours[size_t(i) * 3], desc.colours[size_t(i) * 3 + 1], desc.colours[size_t(i) * 3 + 2]});
        map = GifMakeMapObject(count, colours.data());
    }
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, desc.sw, desc.sh, 8, 0, desc.globalMap ? map : nullptr) != GIF_OK)
        throw std::runtime_error("gif screen");
    if (desc.transparent >= 0) {
        const GifByteType control[4] = {1, 0, 0, GifByteType(desc.transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    if (EGifPutImageDesc(gif, desc.left, desc.top, desc.iw, desc.ih, desc.interlaced, desc.globalMap ? nullptr : map) !=
        GIF_OK)
        throw std::runtime_error("gif image");
    std::vector<int32_t> order;
    if (desc.interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int32_t y = start; y < desc.ih; y += step) order.push_back(y);
    } else {
        for (int32_t y = 0; y < desc.ih; ++y) order.push_back(y);
    }
    for (int32_t y : order)
        EGifPutLine(gif, const_cast<GifPixelType*>(desc.indices.data() + size_t(y) * desc.iw), desc.iw);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes Fixture_Compact(uint16_t w, uint16_t h, const Bytes& stream) {
    const uint8_t header[12] = {'f', 'i', 'o', 'q', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                                0,   0,   0,   0};
    Bytes out(sizeof header + stream.size());
    std::memcpy(out.data(), header, sizeof header);
    if (!stream.empty()) std::memcpy(out.data() + sizeof header, stream.data(), stream.size());
    return out;
}

Bytes Fixture_Packed(const Bytes& fioq, uint32_t declared) {
    unsigned int size = unsigned(fioq.size() + fioq.size() / 100 + 600);
    Bytes packed(size);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(fioq.data())), unsigned(fioq.size()),
                                 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    const uint32_t stated = declared ? declared : uint32_t(fioq.size());
    const uint8_t header[12] = {'2',
                                'z',
                                'o',
                                'q',
                                fioq[4],
                                fioq[5],
                                fioq[6],
                                fioq[7],
                                uint8_t(stated),
                                uint8_t(stated >> 8),
                                uint8_t(stated >> 16),
                                uint8_t(stated >> 24)};
    Bytes out(sizeof header + size);
    std::memcpy(out.data(), header, sizeof header);
    std::memcpy(out.data() + sizeof header, packed.data(), size);
    return out;
}
