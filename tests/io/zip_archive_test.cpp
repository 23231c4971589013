// Zip archives: extraction that never leaves its folder nor believes the
// archive, the background forms and their one Save/Load event each, and
// archives built from files that libzip reads back.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_map.h"
#include "runner/io/zip_archive.h"
#include "support/capture.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// An archive in memory; a name ending in '/' becomes a folder entry.
std::string MakeZip(const Files& files, bool compress = true) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_source_keep(memory);
    for (const auto& [name, bytes] : files) {
        if (name.back() == '/') {
            zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), 0);
            continue;
        }
        zip_source_t* s = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t i = zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, zip_uint64_t(i), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    zip_stat_t st;
    zip_source_stat(memory, &st);
    std::string out(st.size, '\0');
    zip_source_open(memory);
    zip_source_read(memory, out.data(), st.size);
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return out;
}

// Every entry of an archive file as libzip reads it.
std::map<std::string, std::string> ReadZip(const std::string& path) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (st.size) {
            EXPECT_EQ(zip_fread(f, bytes.data(), st.size), zip_int64_t(st.size));
        }
        zip_fclose(f);
        out[st.name] = bytes;
    }
    zip_discard(archive);
    return out;
}

class ZipTest : public AsyncEventsTest {
protected:
    void TearDown() override {
        Zip_SetLimits(kZipMaxEntryBytes, kZipMaxArchiveBytes);
        AsyncEventsTest::TearDown();
    }
    // A few delivery passes: loads, jobs and writes each take one.
    static void Deliver() {
        for (int i = 0; i < 4; ++i) HandleHttpEvents();
    }
    HeldValue NewZip() {
        HeldValue z = Call("zip_create", {});
        EXPECT_EQ(RValue_GetKind(&z), uint32_t(KIND_OBJECT));
        return z;
    }
    bool Exists(const std::string& relative) { return fs::exists(area_ + relative); }
};

TEST(UnzipEntryPath, StaysInsideTheDestination) {
    const struct {
        const char* target;
        bool safe;
    } cases[] = {
        {"/s/out/a/b.txt", true},
        {"/s/out/..x/y", true},        // ".." only as a whole part
        {"/s/out/x../y", true},
        {"/S/OUT/a.txt", true},        // the prefix ignores case
        {"/s/out/../x.txt", false},
        {"/s/out/..\\x.txt", false},
        {"/s/out/x/..\\y", false},
        {"/s/out/a/..", false},
        {"/s/outside/x", false},       // the next character is no separator
        {"/s/out", false},             // not longer than the destination
        {"/s/other/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Unzip_IsEntryPathSafe("/s/out", c.target), c.safe) << c.target;
}

TEST_F(ZipTest, UnzipWritesOnlyEntriesInsideTheFolderAndCountsThemAll) {
    Put(area_ + "in.zip", MakeZip({{"a/b.txt", "bee"}, {"../x.txt", "escape"}, {"c/", ""}}));
    ConsoleCapture log;
    EXPECT_EQ(Number("zip_unzip", {Str("in.zip"), Str("out")}), 3);
    EXPECT_EQ(ReadFile(area_ + "out/a/b.txt"), "bee");
    EXPECT_FALSE(Exists("x.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/x.txt"));
    EXPECT_FALSE(Exists("out/c")) << "a folder entry writes nothing";
    EXPECT_TRUE(log.contains("UNZIP: Suspicious zip entry file will be ignored: " + area_ + "out/../x.txt"));
}

TEST_F(ZipTest, HostileNamesAreSkippedWhateverTheirSeparator) {
    Put(game_ + "bad.zip", MakeZip({{"..\\x.txt", "1"},
                                    {"x/..\\y", "2"},
                                    {"/abs.txt", "3"},
                                    {"a/../../z.txt", "4"},
                                    {std::string(1100, 'n'), "5"},
                                    {"ok.txt", "fine"}}));
    ConsoleCapture log;
    // The archive is found in the game's folder; the entries land in the save area.
    EXPECT_EQ(Number("zip_unzip", {Str("bad.zip"), Str("dest")}), 6);
    EXPECT_EQ(ReadFile(area_ + "dest/ok.txt"), "fine");
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.is_regular_file()) written.push_back(e.path().string());
    EXPECT_EQ(written.size(), 2u) << "only the archive and ok.txt";
    size_t suspicious = 0;
    for (const std::string& line : log.lines()) suspicious += line.find("Suspicious zip entry") != std::string::npos;
    EXPECT_EQ(suspicious, 5u);
}

TEST_F(ZipTest, DamagedArchivesAnswerZeroAndDamagedEntriesAreLeftOut) {
    const std::string good = MakeZip({{"one.txt", std::string(300, 'a')}, {"two.txt", "second"}}, false);
    // Garbage, a cut archive (no central directory) and a missing one.
    Put(area_ + "garbage.zip", "PK\x03\x04 not really a zip at all");
    Put(area_ + "cut.zip", good.substr(0, good.size() / 2));
    ConsoleCapture log;
    for (const char* name : {"garbage.zip", "cut.zip", "missing.zip"})
        EXPECT_EQ(Number("zip_unzip", {Str(name), Str("out")}), 0) << name;
    EXPECT_TRUE(log.contains("Unable to open " + area_ + "missing.zip for decompression"));
    EXPECT_FALSE(Exists("out"));
    // A changed byte in the first entry's stored data fails its checksum.
    std::string damaged = good;
    damaged[damaged.find(std::string(300, 'a')) + 10] = 'b';
    Put(area_ + "damaged.zip", damaged);
    EXPECT_EQ(Number("zip_unzip", {Str("damaged.zip"), Str("out")}), 2);
    EXPECT_FALSE(Exists("out/one.txt"));
    EXPECT_EQ(ReadFile(area_ + "out/two.txt"), "second");
}

TEST_F(ZipTest, EntriesPastTheCapsAreNotWritten) {
    // With the caps a game gets: an entry of 65 MiB of zeros (past the 64
    // MiB an entry may unpack to; 64 KiB packed) is left out, and the one
    // after it is written.
    {
        Put(area_ + "zeros.zip", MakeZip({{"zeros.bin", std::string(65u << 20, '\0')}, {"after.txt", "a"}}));
        ASSERT_LT(fs::file_size(area_ + "zeros.zip"), 1u << 20);
        ConsoleCapture log;
        EXPECT_EQ(Number("zip_unzip", {Str("zeros.zip"), Str("zeros")}), 2);
        EXPECT_FALSE(Exists("zeros/zeros.bin"));
        EXPECT_EQ(ReadFile(area_ + "zeros/after.txt"), "a");
        EXPECT_TRUE(log.contains("zeros.bin unpacks to too many bytes"));
    }
    // A small archive that unpacks to far more than it holds.
    Put(area_ + "bomb.zip", MakeZip({{"big.bin", std::string(1 << 20, '\0')}, {"small.txt", "s"}}));
    ASSERT_LT(fs::file_size(area_ + "bomb.zip"), 8192u);
    Zip_SetLimits(64 * 1024, 1 << 30);
    ConsoleCapture log;
    EXPECT_EQ(Number("zip_unzip", {Str("bomb.zip"), Str("out")}), 2);
    EXPECT_FALSE(Exists("out/big.bin"));
    EXPECT_EQ(ReadFile(area_ + "out/small.txt"), "s");
    EXPECT_TRUE(log.contains("big.bin unpacks to too many bytes"));
    // The archive's total counts too: the second entry finds no room left.
    Put(area_ + "two.zip", MakeZip({{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}}));
    Zip_SetLimits(1000, 1000);
    EXPECT_EQ(Number("zip_unzip", {Str("two.zip"), Str("pair")}), 2);
    EXPECT_EQ(ReadFile(area_ + "pair/a.txt"), std::string(600, 'a'));
    EXPECT_FALSE(Exists("pair/b.txt"));
}

TEST_F(ZipTest, UnzipAsyncSendsOneEventWithItsIdAndStatus) {
    Put(area_ + "in.zip", MakeZip({{"a/b.txt", "bee"}, {"../x.txt", "escape"}, {"c/", ""}}));
    Put(area_ + "skipped.zip", MakeZip({{"../x.txt", "escape"}, {"empty.txt", ""}}));
    const double ok = Number("zip_unzip_async", {Str("in.zip"), Str("out")});
    const double missing = Number("zip_unzip_async", {Str("nothing.zip"), Str("out")});
    const double skipped = Number("zip_unzip_async", {Str("skipped.zip"), Str("out2")});
    EXPECT_FALSE(Exists("out/a/b.txt")) << "nothing before the delivery pass";
    Deliver();
    EXPECT_EQ(ReadFile(area_ + "out/a/b.txt"), "bee");
    EXPECT_FALSE(Exists("x.txt"));
    std::map<double, double> status;
    for (const Event& e : events()) {
        EXPECT_EQ(e.number, 72);
        EXPECT_TRUE(status.emplace(e.id, e.status).second) << "one event per request";
    }
    EXPECT_EQ(status, (std::map<double, double>{{ok, 0}, {missing, -1}, {skipped, 0}}));
    EXPECT_EQ(AsyncRequests_Count(), 0);
    int32_t highest = -1;
    EXPECT_EQ(Buffer_GetStats(&highest, nullptr), 0) << "every buffer of the requests is gone";
}

TEST_F(ZipTest, BackgroundFormsRefuseAnOpenBufferGroup) {
    Call("buffer_async_group_begin", {Str("grp")});
    EXPECT_EQ(Error("zip_unzip_async", {Str("in.zip"), Str("out")}),
              "zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    HeldValue z = NewZip();
    EXPECT_EQ(Error("zip_save", {z, Str("o.zip")}),
              "zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
}

TEST_F(ZipTest, CreateChecksItsLevel) {
    ConsoleCapture log;
    HeldValue z = Call("zip_create", {Real(12)});
    ASSERT_EQ(RValue_GetKind(&z), uint32_t(KIND_OBJECT));
    EXPECT_EQ(static_cast<ZZZipFile*>(z.obj)->compressionLevel, 0);
    EXPECT_TRUE(log.contains(
        "zip_create() - compression level must be between 0 and 9 but specified value was 12 - reverting to default"));
    HeldValue nine = Call("zip_create", {Real(9)});
    EXPECT_EQ(static_cast<ZZZipFile*>(nine.obj)->compressionLevel, 9);
}

TEST_F(ZipTest, AddFileAndSaveRefuseWrongArguments) {
    HeldValue z = NewZip();
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"zip_add_file", {z, Str("a")}, "zip_add_file() - wrong number of arguments passed to function"},
        {"zip_add_file", {Real(1), Str("a"), Str("b")}, "zip_add_file() - first argument should be zip file object"},
        {"zip_add_file", {z, Real(1), Str("b")},
         "zip_add_file() - second argument should be path to destination location in zip file"},
        {"zip_add_file", {z, Str("a"), Real(2)}, "zip_add_file() - third argument should be path to source file"},
        {"zip_save", {z}, "zip_save() - wrong number of arguments passed to function"},
        {"zip_save", {Real(1), Str("o.zip")}, "zip_save() - first argument should be zip file object"},
        {"zip_save", {z, Real(3)}, "zip_save() - second argument should be output path"},
    };
    // Call releases what it is given: each case gives its own values.
    for (Case& c : cases) EXPECT_EQ(Error(c.builtin, std::move(c.args)), c.error);
    // No entries: nothing to save and no event.
    EXPECT_EQ(Number("zip_save", {z, Str("o.zip")}), -1);
    Deliver();
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(Exists("o.zip"));
}

TEST_F(ZipTest, SaveBuildsAnArchiveLibzipReadsBack) {
    const std::string binary("\0\x01\xff\x80zz", 6);
    Put(area_ + "src/one.txt", "first file");
    Put(area_ + "two.bin", binary);
    Put(game_ + "three.txt", std::string(5000, 'q'));  // a file of the game's folder
    for (double level : {0.0, 9.0}) {
        events().clear();
        HeldValue z = Call("zip_create", {Real(level)});
        EXPECT_EQ(Number("zip_add_file", {z, Str("docs/one.txt"), Str("src/one.txt")}), 0);
        EXPECT_EQ(Number("zip_add_file", {z, Str("two.bin"), Str("two.bin")}), 0);
        EXPECT_EQ(Number("zip_add_file", {z, Str("three.txt"), Str("three.txt")}), 0);
        const double id = Number("zip_save", {z, Str("made.zip")});
        EXPECT_GE(id, 0);
        // A second save or a new entry before the event is refused.
        EXPECT_EQ(Error("zip_save", {z, Str("made.zip")}),
                  "zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
        EXPECT_EQ(Error("zip_add_file", {z, Str("x"), Str("y")}),
                  "zip_add_file() - can't add new file as specified zip file is currently being saved");
        Deliver();
        ASSERT_EQ(events().size(), 1u) << level;
        EXPECT_EQ(events()[0].number, 72);
        EXPECT_EQ(events()[0].id, id);
        EXPECT_EQ(events()[0].status, 0);
        EXPECT_EQ(ReadZip(area_ + "made.zip"), (std::map<std::string, std::string>{
                                                   {"docs/one.txt", "first file"},
                                                   {"two.bin", binary},
                                                   {"three.txt", std::string(5000, 'q')},
                                               }));
        // Saved, it may be saved again.
        EXPECT_GE(Number("zip_save", {z, Str("again.zip")}), 0);
        Deliver();
        EXPECT_EQ(events().size(), 2u);
        EXPECT_EQ(ReadZip(area_ + "again.zip").size(), 3u);
    }
    int32_t highest = -1;
    EXPECT_EQ(Buffer_GetStats(&highest, nullptr), 0) << "the save's buffers are gone";
}

TEST_F(ZipTest, SaveWithAMissingSourceFailsOnceAndWritesNothing) {
    Put(area_ + "here.txt", "here");
    HeldValue z = NewZip();
    Number("zip_add_file", {z, Str("here.txt"), Str("here.txt")});
    Number("zip_add_file", {z, Str("gone.txt"), Str("gone.txt")});
    ConsoleCapture log;
    const double id = Number("zip_save", {z, Str("out.zip")});
    Deliver();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].id, id);
    EXPECT_EQ(events()[0].status, -1);
    EXPECT_FALSE(Exists("out.zip"));
    EXPECT_TRUE(log.contains("Couldn't load file: gone.txt to add to zip: out.zip"));
    // The failed save ended: the archive takes entries again.
    EXPECT_EQ(Number("zip_add_file", {z, Str("more.txt"), Str("here.txt")}), 0);
}

TEST_F(ZipTest, ExtractsWhatItBuilt) {
    Put(area_ + "a.txt", "alpha");
    HeldValue z = NewZip();
    Number("zip_add_file", {z, Str("deep/a.txt"), Str("a.txt")});
    Number("zip_add_file", {z, Str("../up.txt"), Str("a.txt")});
    Number("zip_save", {z, Str("round.zip")});
    Deliver();
    EXPECT_EQ(Number("zip_unzip", {Str("round.zip"), Str("back")}), 2);
    EXPECT_EQ(ReadFile(area_ + "back/deep/a.txt"), "alpha");
    EXPECT_FALSE(Exists("up.txt"));
}

// Jobs on threads of their own, as the job manager's workers run them; jobs
// for the main thread wait for the test's loop.
struct ThreadedJobs {
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::thread>& Threads() {
        static std::vector<std::thread> t;
        return t;
    }
    static std::vector<std::pair<int (*)(void*), void*>>& MainJobs() {
        static std::vector<std::pair<int (*)(void*), void*>> j;
        return j;
    }
    static bool Submit(int (*function)(void*), void* argument, bool mainThread) {
        std::lock_guard<std::mutex> lock(Lock());
        if (mainThread) MainJobs().emplace_back(function, argument);
        else Threads().emplace_back(function, argument);
        return true;
    }
    static void RunMainJobs() {
        std::vector<std::pair<int (*)(void*), void*>> jobs;
        {
            std::lock_guard<std::mutex> lock(Lock());
            jobs.swap(MainJobs());
        }
        for (auto& [f, a] : jobs) f(a);
    }
    static void JoinAll() {
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard<std::mutex> lock(Lock());
                threads.swap(Threads());
            }
            if (threads.empty()) return;
            for (std::thread& t : threads) t.join();
        }
    }
};

TEST_F(ZipTest, BackgroundStepsOnWorkerThreadsEndInOneEventEach) {
    Zip_SetJobSubmitter(ThreadedJobs::Submit);
    Put(area_ + "in.zip", MakeZip({{"a/b.txt", "bee"}, {"c.txt", std::string(70000, 'c')}, {"../x.txt", "x"}}));
    Put(area_ + "src.txt", "source");
    std::map<double, double> expected;
    for (const char* folder : {"one", "two", "three"})
        expected[Number("zip_unzip_async", {Str("in.zip"), Str(folder)})] = 0;
    HeldValue z = NewZip();
    Number("zip_add_file", {z, Str("s.txt"), Str("src.txt")});
    expected[Number("zip_save", {z, Str("made.zip")})] = 0;
    HeldValue failing = NewZip();
    Number("zip_add_file", {failing, Str("s.txt"), Str("missing.txt")});
    expected[Number("zip_save", {failing, Str("never.zip")})] = -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        HandleHttpEvents();
        ThreadedJobs::RunMainJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ThreadedJobs::JoinAll();
    HandleHttpEvents();
    Zip_SetJobSubmitter(nullptr);

    std::map<double, double> got;
    for (const Event& e : events()) EXPECT_TRUE(got.emplace(e.id, e.status).second) << "one event per request";
    EXPECT_EQ(got, expected);
    for (const char* folder : {"one", "two", "three"}) {
        EXPECT_EQ(ReadFile(area_ + folder + "/a/b.txt"), "bee") << folder;
        EXPECT_EQ(fs::file_size(area_ + folder + "/c.txt"), 70000u) << folder;
    }
    EXPECT_EQ(ReadZip(area_ + "made.zip"), (std::map<std::string, std::string>{{"s.txt", "source"}}));
    EXPECT_FALSE(Exists("never.zip"));
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

// Sizes and counts the headers declare are not believed: patched archives
// are refused or lose the entry, and nothing lands outside the folder.
TEST_F(ZipTest, LyingHeadersAreRefusedOrCut) {
    const std::string first(300, 'a');
    const std::string good = MakeZip({{"one.txt", first}, {"two.txt", "second"}}, false);
    const size_t local = good.find("PK\x03\x04");
    const size_t central = good.find("PK\x01\x02");
    const size_t end = good.find("PK\x05\x06");
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    auto u32 = [](std::string& z, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) z[at + i] = char(v >> (8 * i));
    };
    auto u16 = [](std::string& z, size_t at, uint16_t v) {
        z[at] = char(v), z[at + 1] = char(v >> 8);
    };
    const struct {
        const char* what;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"a huge unpacked size", [&](std::string& z) { u32(z, central + 24, 0x7FFFFFF0), u32(z, local + 22, 0x7FFFFFF0); }},
        {"a smaller unpacked size", [&](std::string& z) { u32(z, central + 24, 10), u32(z, local + 22, 10); }},
        {"a packed size past the end", [&](std::string& z) { u32(z, central + 20, 0x7FFFFFF0), u32(z, local + 18, 0x7FFFFFF0); }},
        {"a data offset past the end", [&](std::string& z) { u32(z, central + 42, 0x7FFFFFF0); }},
        {"a name length past the end", [&](std::string& z) { u16(z, central + 28, 0xFFFF); }},
        {"a huge entry count", [&](std::string& z) { u16(z, end + 8, 0xFFF0), u16(z, end + 10, 0xFFF0); }},
        {"a directory offset past the end", [&](std::string& z) { u32(z, end + 16, 0x7FFFFFF0); }},
    };
    ConsoleCapture quiet;
    for (const auto& c : cases) {
        std::string z = good;
        c.patch(z);
        Put(area_ + "lie.zip", z);
        const double n = Number("zip_unzip", {Str("lie.zip"), Str("out")});
        EXPECT_TRUE(n == 0 || n == 2) << c.what << ": " << n;
        if (fs::exists(area_ + "out/one.txt")) {
            const std::string written = ReadFile(area_ + "out/one.txt");
            EXPECT_EQ(first.compare(0, written.size(), written), 0) << c.what << ": only the entry's own bytes";
        }
        std::error_code ec;
        fs::remove_all(area_ + "out", ec);
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(root_)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << c.what;
    }
}

}  // namespace
