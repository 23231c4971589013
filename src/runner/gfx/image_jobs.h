// Image decodes as jobs on the job manager's workers, for the texture load
// manager. Each call records what to decode and submits a job; the job decodes
// with its own state, calls the completion on the worker thread and frees its
// record. The bytes stay the caller's and must live until the completion.
#pragma once
#include <cstdint>

// pixels (the receiver's, freed with Image_FreePixels) or null with width and
// height -1; the user value and the scale flag as submitted.
using ImageDecodeCompletion = void (*)(uint8_t* pixels, int32_t width, int32_t height, void* user, bool scale);

// How jobs reach a worker: installed by start-up over the job manager (the
// graphics floor has none of its own). True when the job was accepted.
using ImageJobSubmit = bool (*)(int (*function)(void* argument), void* argument, int32_t workerToken);
void Image_SetJobSubmitter(ImageJobSubmit submit);

// False when the bytes, the length, the completion or a submitter is missing,
// or the job was not accepted; the completion is then never called.
bool PNG_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                     int32_t workerToken, bool scale);
bool GIF_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                     int32_t workerToken, bool scale);
bool CompactImage_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                              int32_t workerToken, bool scale);
bool JPEG_DecodeAsync(const void* bytes, uint32_t length, ImageDecodeCompletion completion, void* user,
                      int32_t workerToken, bool scale);
