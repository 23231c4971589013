// Plume's readers as a game reaches them: a data file whose code entries are
// the library's list of links and whose global scripts are its start-up and
// binders, loaded with the library's link table; the tests then call each
// reader through the global method value its binder made, as a script would.
// Buffers are made natively and checked byte for byte around every call.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/plume/refs.h"
#include "runner/code/error.h"
#include "runner/io/buffer_table.h"
#include "support/capture.h"
#include "support/link_table_builder.h"
#include "support/wad_fixture.h"

// A case of a reader taking (buffer, offset): the record, the offset, and
// what it gives (Show of the result, or the message of the error it raises).
struct ReadCase {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    const char* value;
};

class PlumeTest : public WadFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // Runs each case on a buffer of its bytes with the position at 0, and
    // checks the buffer's bytes, size and position are as before, errors
    // included.
    void RunReadCases(CodeLinkVarRef& reader, const std::vector<ReadCase>& cases);

    // A new buffer holding the bytes, its position at `position`.
    static int32_t NewBuffer(const std::vector<uint8_t>& bytes, uint32_t position = 0, int32_t type = 1,
                             int32_t alignment = 1);
    static int32_t NewBuffer(const std::string& text, uint32_t position = 0) {
        return NewBuffer(std::vector<uint8_t>(text.begin(), text.end()), position);
    }
    static IBuffer* Buf(int32_t id) { return Buffer_Get(id); }
    static kvl::Value Ref(int32_t id);

    // The global method value `name` called with the arguments; the result,
    // or the message of the error it raised in `error` (empty when none).
    kvl::Value Call(CodeLinkVarRef& global, std::vector<kvl::Value> args, std::string* error = nullptr);

    kvl::Value Global(CodeLinkVarRef& global);

    // An array of rows of strings (a table as the CSV reader gives it).
    static kvl::Value MakeTable(const std::vector<std::vector<std::string>>& rows);
    // A column configuration of one column: {name: {ignore, numeric}}, each
    // left out when undefined.
    kvl::Value Config(const char* column, const kvl::Value& ignore, const kvl::Value& numeric);
    // A grid's size and cells, column by column: "2x1 (0,0)=1i (1,0)=2i".
    static std::string GridText(int32_t grid);

    ConsoleCapture* console() { return capture_.get(); }

protected:
    std::string assets_;  // description lines a derived fixture adds before the room
    // Links a derived fixture adds after the library's and the tests' own
    // (its code entries follow the library's: `code` lines in assets_).
    std::function<void(CLinkTableBuilder&)> links_;

private:
    std::vector<uint8_t> image_;
    CLinkTableBuilder builder_;
    std::unique_ptr<ConsoleCapture> capture_;
};

// The buffer's bytes, size and position as they were before a read:
// `KeepsBuffer keep(id); ...read...; keep.Check(true)` (false when the read
// leaves the position where its reading ended).
class KeepsBuffer {
public:
    explicit KeepsBuffer(int32_t id);
    void Check(bool position = true) const;

private:
    int32_t id_;
    std::vector<uint8_t> bytes_;
    uint32_t position_;
};

// A value's text in a form the tables spell out: strings quoted, arrays in
// [], structs in {} with their members in order, each number with its kind
// (1 real, 1i int32, 1L int64), true, false, undefined, references as
// "ref <type in hex>:<index>".
std::string Show(const kvl::Value& v);
