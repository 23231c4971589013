// SHA-1 and MD5 of 64 bytes (a handshake's key) and of 1 MiB, our contexts
// against OpenSSL's libcrypto (EVP, its context made once) on the same bytes.
// After the usual table (with MB/s), prints our time / OpenSSL's time per
// pair. OpenSSL's own code uses the processor's SHA extensions where there
// are some; ours is plain C++.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#ifdef KORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include <cstdio>
#include <vector>

#include "runner/base/digest.h"
#include "support/random_bytes.h"

namespace {

void Sha1_ours(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    const unsigned char* p = RandomMegabyte().data();
    for (auto _ : state) {
        SHA1Context c;
        SHA1_Init(&c);
        SHA1_Update(&c, p, n);
        SHA1_Final(&c);
        benchmark::DoNotOptimize(c.digest[0]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

void Md5_ours(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    const unsigned char* p = RandomMegabyte().data();
    for (auto _ : state) {
        MD5Context c;
        MD5_Init(&c);
        MD5_Update(&c, p, n);
        MD5_Final(&c);
        benchmark::DoNotOptimize(c.digest[0]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

#ifdef KORVANE_HAVE_OPENSSL
void OpenSsl(benchmark::State& state, const char* name) {
    const auto n = size_t(state.range(0));
    const unsigned char* p = RandomMegabyte().data();
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, p, n);
        EVP_DigestFinal_ex(ctx, out, &length);
        benchmark::DoNotOptimize(out[0]);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

void Sha1_openssl(benchmark::State& state) { OpenSsl(state, "SHA1"); }
void Md5_openssl(benchmark::State& state) { OpenSsl(state, "MD5"); }
BENCHMARK(Sha1_openssl)->Arg(64)->Arg(1 << 20);
BENCHMARK(Md5_openssl)->Arg(64)->Arg(1 << 20);
#endif

BENCHMARK(Sha1_ours)->Arg(64)->Arg(1 << 20);
BENCHMARK(Md5_ours)->Arg(64)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
#ifndef KORVANE_HAVE_OPENSSL
    std::printf("note: no OpenSSL libcrypto (Debian package libssl-dev): the digest rows are left out\n");
#endif
    RatioReporter reporter("_ours", "_openssl", "digest time / OpenSSL time");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
