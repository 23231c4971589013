// The TCP client layer against a listener on loopback: what it refuses before
// starting, an exchange both ways, a refusal and a peer's close reported by
// the next read or write, and a write that never waits on a peer that reads
// nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/socket/socket.h"
#include "support/fake_companion.h"

namespace {

// Reads until something arrives or the connection ends (2 s at most).
int64_t ReadSoon(PlatformTcpSocket* s, std::string* out, int32_t* error) {
    char buffer[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const int64_t n = PlatformTcp_Read(s, buffer, sizeof buffer, error);
        if (n > 0) out->append(buffer, size_t(n));
        if (n != 0 || std::chrono::steady_clock::now() > end) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Writes the whole text, waiting for the connection to be made (2 s at most).
bool WriteSoon(PlatformTcpSocket* s, const std::string& text, int32_t* error) {
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < text.size() && std::chrono::steady_clock::now() < end) {
        const int64_t n = PlatformTcp_Write(s, text.data() + done, text.size() - done, error);
        if (n < 0) return false;
        done += size_t(n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done == text.size();
}

TEST(PlatformTcp, WhatIsRefusedBeforeAConnectionStarts) {
    const struct {
        const char* address;
        int32_t port;
    } cases[] = {
        {"localhost", 38183},  // names are not looked up
        {"", 38183},           {nullptr, 38183},    {"127.0.0.1 ", 38183}, {"127.1", 38183},
        {"127.0.0.1", 0},      {"127.0.0.1", -1},   {"127.0.0.1", 65536},
    };
    for (const auto& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(PlatformTcp_Connect(c.address, c.port, &error), nullptr) << (c.address ? c.address : "null") << ":" << c.port;
        EXPECT_EQ(error, EINVAL) << (c.address ? c.address : "null") << ":" << c.port;
    }
    // An IPv6 address is read (whether anything listens there or not).
    int32_t error = 0;
    PlatformTcpSocket* v6 = PlatformTcp_Connect("::1", 9, &error);
    EXPECT_NE(error, EINVAL);
    PlatformTcp_Close(v6);
}

TEST(PlatformTcp, BytesBothWaysThenThePeersCloseEndsTheConnection) {
    FakeCompanion peer;
    int32_t error = -1;
    PlatformTcpSocket* s = PlatformTcp_Connect("127.0.0.1", peer.Port(), &error);
    ASSERT_NE(s, nullptr) << error;
    ASSERT_TRUE(peer.Accept(2000));
    char nothing[8];
    EXPECT_EQ(PlatformTcp_Read(s, nothing, sizeof nothing, &error), 0);
    EXPECT_EQ(error, 0);

    ASSERT_TRUE(WriteSoon(s, "hello", &error)) << error;
    EXPECT_EQ(peer.Bytes(5, 2000), "hello");
    ASSERT_TRUE(peer.SendRaw("world"));
    std::string got;
    EXPECT_EQ(ReadSoon(s, &got, &error), 5);
    EXPECT_EQ(got, "world");

    ASSERT_TRUE(peer.SendRaw("last"));
    peer.CloseConnection();
    got.clear();
    // What came before the close is read first; then the end, with no error.
    EXPECT_EQ(ReadSoon(s, &got, &error), 4);
    EXPECT_EQ(got, "last");
    EXPECT_EQ(ReadSoon(s, &got, &error), -1);
    EXPECT_EQ(error, 0);
    // Writing to the closed peer fails (the first write may still be taken)
    // without a SIGPIPE.
    int64_t n = 0;
    for (int i = 0; i < 100 && n >= 0; ++i) {
        n = PlatformTcp_Write(s, "x", 1, &error);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    PlatformTcp_Close(s);
}

TEST(PlatformTcp, ARefusedConnectionIsReportedAtOnceOrByTheNextRead) {
    int port = 0;
    {
        FakeCompanion gone;
        port = gone.Port();
    }
    int32_t error = 0;
    PlatformTcpSocket* s = PlatformTcp_Connect("127.0.0.1", port, &error);
    if (s) {
        std::string got;
        EXPECT_EQ(ReadSoon(s, &got, &error), -1);
        PlatformTcp_Close(s);
    }
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(PlatformTcp, AWriteToAPeerThatReadsNothingNeverWaits) {
    FakeCompanion peer;
    int32_t error = 0;
    PlatformTcpSocket* s = PlatformTcp_Connect("127.0.0.1", peer.Port(), &error);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(peer.Accept(2000));
    ASSERT_TRUE(WriteSoon(s, "x", &error));
    // The system's buffers fill, and then a write takes nothing (a blocking
    // socket would wait here for ever).
    const std::string block(1 << 20, 'b');
    int64_t n = 1;
    for (int i = 0; i < 512 && n > 0; ++i) n = PlatformTcp_Write(s, block.data(), block.size(), &error);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(error, 0);
    PlatformTcp_Close(s);
}

}  // namespace
