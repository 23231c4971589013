#include "runner/gfx/image_jobs.h"

#include <atomic>

#include "runner/gfx/image_decoders.h"

namespace {

std::atomic<ImageJobSubmit> g_submit{nullptr};

struct DecodeRecord {
    const void* bytes;
    uint32_t length;
    bool scale;
    ImageDecodeCompletion completion;
    void* user;
};

// The job bodies: decode, hand over, free the record.
template <uint8_t* (*Decode)(const DecodeRecord&, int32_t*, int32_t*)>
int DecodeJob(void* argument) {
    auto* record = static_cast<DecodeRecord*>(argument);
    int32_t w = -1, h = -1;
    uint8_t* pixels = Decode(*record, &w, &h);
    if (!pixels) w = h = -1;
    record->completion(pixels, w, h, record->user, record->scale);
    delete record;
    return 0;
}

uint8_t* DecodePng(const DecodeRecord& r, int32_t* w, int32_t* h) {
    return PNG_Decode(r.bytes, r.length, w, h, r.scale);
}
// The load paths always fill the colour of transparent edges.
uint8_t* DecodeGif(const DecodeRecord& r, int32_t* w, int32_t* h) { return ReadGIF(r.bytes, r.length, w, h, true); }
uint8_t* DecodeCompact(const DecodeRecord& r, int32_t* w, int32_t* h) {
    return CompactImage_Decode(r.bytes, r.length, w, h);
}
uint8_t* DecodeJpeg(const DecodeRecord& r, int32_t* w, int32_t* h) { return ReadJPEG(r.bytes, r.length, w, h); }

bool Submit(int (*job)(void*), const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
            int32_t workerToken, bool scale) {
    const ImageJobSubmit submit = g_submit.load();
    if (!bytes || !length || !completion || !submit) return false;
    auto* record = new DecodeRecord{bytes, length, scale, completion, user};
    if (submit(job, record, workerToken)) return true;
    delete record;
    return false;
}

}  // namespace

void Image_SetJobSubmitter(ImageJobSubmit submit) { g_submit.store(submit); }

int PNG_DecodeJob(void* record) { return DecodeJob<DecodePng>(record); }
int GIF_DecodeJob(void* record) { return DecodeJob<DecodeGif>(record); }
int CompactImage_DecodeJob(void* record) { return DecodeJob<DecodeCompact>(record); }
int JPEG_DecodeJob(void* record) { return DecodeJob<DecodeJpeg>(record); }

bool PNG_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                     int32_t workerToken, bool scale) {
    return Submit(PNG_DecodeJob, bytes, length, completion, user, workerToken, scale);
}
bool GIF_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                     int32_t workerToken, bool scale) {
    return Submit(GIF_DecodeJob, bytes, length, completion, user, workerToken, scale);
}
bool CompactImage_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                              int32_t workerToken, bool scale) {
    return Submit(CompactImage_DecodeJob, bytes, length, completion, user, workerToken, scale);
}
bool JPEG_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                      int32_t workerToken, bool scale) {
    return Submit(JPEG_DecodeJob, bytes, length, completion, user, workerToken, scale);
}
