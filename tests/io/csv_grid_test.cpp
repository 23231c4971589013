#include "runner/io/csv_grid.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/io/ds_grid.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The grid as text; a cell that holds no string reads "<0>" (the initial value).
Rows GridText(int32_t index) {
    Rows rows;
    CDS_Grid* grid = DsGrid_Find(index);
    if (!grid) return rows;
    for (int32_t j = 0; j < grid->height; ++j) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < grid->width; ++i) {
            const RValue* cell = grid->Cell(i, j);
            if (RValue_GetKind(cell) == KIND_STRING) row.emplace_back(RValue_StringText(cell));
            else if (RValue_GetKind(cell) == KIND_REAL && cell->real == 0.0) row.emplace_back("<0>");
            else row.emplace_back("<?>");
        }
        rows.push_back(row);
    }
    return rows;
}

Rows Load(const std::string& text) {
    const int32_t index = Csv_LoadBytesToGrid(text.data(), text.size());
    Rows rows = GridText(index);
    DsGrid_Destroy(index);
    return rows;
}

class CsvGridTest : public ::testing::Test {
protected:
    void TearDown() override { DsGrid_FreeAll(); }
};

TEST_F(CsvGridTest, LineEndsQuotesAndRowShapes) {
    struct Case {
        const char* name;
        std::string text;
        Rows expected;
    };
    const Rows plain = {{"a", "b"}, {"c", "d"}};
    const Case cases[] = {
        {"LF", "a,b\nc,d\n", plain},
        {"CR LF", "a,b\r\nc,d\r\n", plain},
        {"CR", "a,b\rc,d\r", plain},
        {"no final break", "a,b\nc,d", plain},
        {"blank lines skipped", "\n\r\na,b\n\n\r\rc,d\n\n", plain},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b\nc,d\n", plain},
        {"quoted comma and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        {"line break inside quotes", "\"one\ntwo\",b\nc,d\n", {{"one\ntwo", "b"}, {"c", "d"}}},
        {"one quoted field per line", "\"a\"\n\"b\"\n\"c\"\n", {{"a"}, {"b"}, {"c"}}},
        {"long rows cut, short rows keep the initial value", "a,b,c\nd\ne,f,g,h\n",
         {{"a", "b", "c"}, {"d", "<0>", "<0>"}, {"e", "f", "g"}}},
        {"empty fields", ",\n,,\n", {{"", ""}, {"", ""}}},
        {"quote inside an unquoted field opens quotes", "a\"b,c\"d,e\n", {{"ab,cd", "e"}}},
        {"unbalanced quote runs to the end", "a,\"b\nc,d\n", {{"a", "b\nc,d\n"}}},
        {"blank-only line is a row", "a\n \n", {{"a"}, {" "}}},
        {"zero byte ends the text", std::string("a,b\nc\0d\ne,f\n", 12), {{"a", "b"}, {"c", "<0>"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.text), c.expected) << c.name;
}

TEST_F(CsvGridTest, TextsWithoutRowsGiveNoGrid) {
    for (const std::string text : {"", "\n", "\r\n\r\n\r", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n"})
        EXPECT_EQ(Csv_LoadBytesToGrid(text.data(), text.size()), -1) << text.size();
}

// A few bytes of commas and line breaks must not make a huge grid: past the
// cells cap (or the file size cap) there is no grid.
TEST_F(CsvGridTest, GridsPastTheCapsAreRefused) {
    // A first row of `width` fields (commas only) and `rows - 1` rows of one.
    auto sparse = [](int32_t width, int32_t rows) {
        std::string text(size_t(width - 1), ',');
        text += '\n';
        for (int32_t i = 1; i < rows; ++i) text += "x\n";
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        bool made;
    } cases[] = {
        {"1024 x 1024, at the cells cap", sparse(1024, 1024), true},
        {"1025 x 1024, one column past it", sparse(1025, 1024), false},
        {"8192 x 8192 from 24 KB", sparse(8192, 8192), false},
        {"16384 x 4097", sparse(16384, 4097), false},
        {"one field past the file size cap", std::string(kCsvMaxFileSize + 1, 'a'), false},
        {"one field at the file size cap", std::string(kCsvMaxFileSize, 'a'), true},
    };
    for (const auto& c : cases) {
        const int32_t index = Csv_LoadBytesToGrid(c.text.data(), c.text.size());
        EXPECT_EQ(index >= 0, c.made) << c.what;
        if (index >= 0) DsGrid_Destroy(index);
    }
}

TEST_F(CsvGridTest, ReadsAFileAndRefusesAMissingOne) {
    const auto path = std::filesystem::temp_directory_path() / ("csv_grid_test_" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBFname,score\r\nada,3\r\n";
    }
    const int32_t index = Csv_LoadToGrid(path.c_str());
    EXPECT_EQ(GridText(index), (Rows{{"name", "score"}, {"ada", "3"}}));
    std::filesystem::remove(path);
    EXPECT_EQ(Csv_LoadToGrid(path.c_str()), -1);
    EXPECT_EQ(Csv_LoadToGrid(std::filesystem::temp_directory_path().c_str()), -1);  // a directory
}

TEST_F(CsvGridTest, CountAndSplitAgreeOnRandomText) {
    // Random mixes of the characters that matter: the split records exactly
    // the counted rows and every stored row lies inside the text (the
    // sanitizer build catches any read past it).
    std::mt19937 rng(7);
    const char alphabet[] = {'a', ',', '"', '\r', '\n', ' '};
    for (int round = 0; round < 500; ++round) {
        std::string text(rng() % 40, 'a');
        for (char& c : text) c = alphabet[rng() % sizeof alphabet];
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        const int32_t count = Csv_CountRows(copy.data(), uint32_t(text.size()));
        char** rows = Csv_SplitRows(copy.data(), count, uint32_t(text.size()));
        for (int32_t j = 0; j < count; ++j) {
            ASSERT_NE(rows[j], nullptr) << text;
            EXPECT_GE(rows[j], copy.data());
            EXPECT_LT(rows[j], copy.data() + text.size());
        }
        if (rows) KV_FREE(rows);
        const int32_t index = Csv_LoadBytesToGrid(text.data(), text.size());
        EXPECT_EQ(index >= 0, count > 0) << text;
        DsGrid_Destroy(index);
    }
}

}  // namespace
