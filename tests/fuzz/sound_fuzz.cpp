// Fuzz target for the sound streams: the bytes are the file a WAV stream
// reads (through a host file table over memory) and the data of an Ogg
// Vorbis memory stream; both are decoded to their end, then again with a
// loop region and a seek, and the Ogg data is decoded whole. Built as a
// libFuzzer program where the compiler has libFuzzer;
// sound_fuzz_driver_test.cpp feeds it mutated sounds everywhere.
#include "fuzz/sound_fuzz.h"

#include <cstdio>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "zzal/zzal.h"
#include "zzal/zzal_stream.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

// Every path opens the input.
int MemoryOpen(const char*, void* user, int (*onOpen)(void*, void*), int (*onFail)(void*)) {
    FILE* f = g_size ? fmemopen(const_cast<uint8_t*>(g_data), g_size, "rb") : nullptr;
    return f ? onOpen(f, user) : onFail(user);
}
void MemoryClose(void* f) { std::fclose(static_cast<FILE*>(f)); }
size_t MemoryRead(void* dest, size_t size, size_t count, void* f) { return std::fread(dest, size, count, static_cast<FILE*>(f)); }
int MemorySeek(void* f, int64_t offset, int origin) { return std::fseek(static_cast<FILE*>(f), long(offset), origin); }
int64_t MemoryTell(void* f) { return std::ftell(static_cast<FILE*>(f)); }
void Quiet(int, const char*) {}

void Drain(zzal::CompressedAudioStream* s, SoundFuzz_Counts* counts) {
    std::vector<uint8_t> block(16384);
    for (int i = 0; i < 64 && s->State() == zzal::kStreamDecoding; ++i) {
        zzal::StreamBuffer b(block.data(), block.size(), -1);
        s->Fill(&b);
        counts->decodedBytes += b.Filled();
    }
}

void Run(zzal::CompressedAudioStream* s, SoundFuzz_Counts* counts) {
    s->Open();
    if (s->State() != zzal::kStreamDecoding) {
        ++counts->failed;
        delete s;
        return;
    }
    ++counts->opened;
    Drain(s, counts);
    s->SetLoop(true);
    s->SetLoopStart(0.01);
    s->SetLoopEnd(0.02);
    s->Seek(0.0);
    Drain(s, counts);
    s->Close();
    delete s;
}

}  // namespace

void SoundFuzz_OneInput(const uint8_t* data, size_t size, SoundFuzz_Counts* counts) {
    static const ZZAL_FilesystemFunctions kFiles{MemoryOpen, MemoryClose, MemoryRead, MemorySeek, MemoryTell};
    static const ZZAL_LoggingFunctions kLog{Quiet};
    ZZAL_SetFilesystemFunctions(&kFiles);
    ZZAL_SetLoggingFunction(&kLog);
    g_data = data;
    g_size = size;
    Run(zzal::NewWavFileStream("input.wav"), counts);
    Run(zzal::NewVorbisMemoryStream(data, int64_t(size)), counts);
    zzal::StreamBuffer* whole = nullptr;
    if (size <= UINT32_MAX && zzal::Stream_DecodeWhole(data, uint32_t(size), &whole)) {
        counts->decodedBytes += whole->Filled();
        zzal::Free(whole->Data());
        delete whole;
    }
    ZZAL_SetFilesystemFunctions(nullptr);
    ZZAL_SetLoggingFunction(nullptr);
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        FuzzEntry_Start();
        started = true;
    }
    SoundFuzz_Counts counts;
    SoundFuzz_OneInput(data, size, &counts);
    return 0;
}
#endif
