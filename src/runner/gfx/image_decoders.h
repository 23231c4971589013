// The decoders behind image_decode.h, one per kind of encoded image. Each
// turns bytes held in memory into RGBA8 pixels, rows top-first, red in the
// lowest byte of each 32-bit word; DDS hands its payload over as stored.
// Every pixel block returned here is the caller's, freed with
// Image_FreePixels. Decoders never read past `length` bytes and keep no state
// between calls, so any number may run at once on any thread.
#pragma once
#include <cstdint>

// The global texture scale: a power-of-two divisor (1 at start) by which
// scalable PNG images are reduced while they are decoded. Written on the main
// thread, read by decoders anywhere.
void Image_SetGlobalTextureScale(int32_t scale);
int32_t Image_GlobalTextureScale();

// Halves a w x h RGBA8 image in place by 2 x 2 box averages; the new size is
// (w / 2) x (h / 2) with its rows packed from the start of the block.
void Image_HalveBox(uint8_t* pixels, int32_t w, int32_t h);

void Image_FreePixels(void* block);

// PNG (libpng). The size reader answers -1, -1 and false on failure.
bool PNG_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height);
// A new block per call; when `scalable`, reduced by the global texture scale.
uint8_t* PNG_Decode(const void* bytes, uint32_t length, int32_t* width, int32_t* height, bool scalable);

// JPEG (libjpeg). Errors inside the library fail the call; they never end the process.
bool JPEG_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height);
uint8_t* ReadJPEG(const void* bytes, uint32_t length, int32_t* width, int32_t* height);

// GIF (giflib): the first image on its logical screen; pixels outside the
// first image's own rectangle are transparent black.
bool ReadGIF_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height);
uint8_t* ReadGIF(const void* bytes, uint32_t length, int32_t* width, int32_t* height, bool fillTransparentEdges);

// The compact encoding: "fioq" (an opcode stream) or "2zoq" (the same, bzip2-packed).
bool CompactImage_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height);
uint8_t* CompactImage_Decode(const void* bytes, uint32_t length, int32_t* width, int32_t* height);

// DDS: the header validated (sizes against `length` too), then the payload
// copied as stored. `format` comes in as the caller's default; the reserved
// words are reported only for the 0xFFFFFFFF code and only when asked for.
bool DDS_ReadHeader(const void* bytes, uint32_t length, int32_t* width, int32_t* height, int32_t* mipCount,
                    uint32_t* format, uint32_t* reserved1 = nullptr, uint32_t* reserved2 = nullptr);
// The payload (behind the header) in a new block of `*size` bytes; null when refused.
uint8_t* DDS_CopyPayload(const void* bytes, uint32_t length, uint64_t* size);
