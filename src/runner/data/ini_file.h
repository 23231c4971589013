// IniFile: the runner's INI document (options.ini at start-up, the ini_*
// builtins later).
//
// Sections hold keys with text values; both are looked up by name, byte by
// byte and case-sensitively. The parser is forgiving and never fails: any
// bytes give some document. Writing always produces one fixed form, sections
// in creation order and keys in insertion order:
//     [name] CR LF, then per key: key="value" CR LF
// (key='value' for a value holding a double quote, so that it reads back).
//
// Nothing is ever written that would read back as something else: a value
// holding CR or LF, or both quote characters where it cannot stand bare, a
// key holding '=', CR or LF or starting or ending with what the parser passes
// over, and a section name holding ']' are refused by SetValue, so that no
// value can bring keys or sections of its own into the file.
//
// A document's name is used as the file path for both reading and writing,
// unless its storage says otherwise (the ini builtins read and save through
// the file sandbox). Plain saving goes to a temporary file beside the target
// that is then renamed over it, so a failed write never leaves a
// half-written file behind. Files above kIniMaxFileSize are not read.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kIniMaxFileSize = 256u << 20;

struct IniKey {
    std::string key;
    std::string value;
    int32_t index = 0;  // insertion order within its section
};

struct IniSection {
    std::string name;
    int32_t keyCount = 0;  // index the next key receives
    int32_t id = 0;        // creation order within the document
    std::map<std::string, IniKey, std::less<>> keys;
};

// Where a named document is read from and saved to.
struct IniStorage {
    // The file's bytes as a memory-manager block (a zero after them), or null.
    char* (*read)(const char* name, uint32_t* size);
    bool (*write)(const char* name, const void* bytes, size_t size);
};

class IniFile {
public:
    // Empty document without a name.
    IniFile();
    // Copies the name; with load the file is read and parsed now. gameDirOnly
    // restricts the read to the game directory (options.ini); the save area is
    // not consulted, so both read the name as given.
    IniFile(const char* name, bool load, bool gameDirOnly, const IniStorage* storage = nullptr);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text (up to its terminator; null is empty).
    void LoadFromString(const char* text);
    // The same for text that may hold any bytes, zeros included.
    void LoadFromBytes(const void* bytes, size_t size);

    // Parses the data, reading the file first when there is none; false when
    // there is nothing to parse (no data and no readable, non-empty file).
    bool Parse();

    IniSection* FindSection(const char* section);
    IniKey* FindKey(const char* section, const char* key);

    // Stores a copy of value (empty for null) under section/key, creating both
    // as needed. Section "SYSTEM_COMMAND" stores nothing; key "INI_FILE_FLUSH"
    // with value "NOW" writes the document at once. False for a null section
    // or key, and for what CanStore refuses (nothing changes then). Otherwise
    // marks the document dirty.
    bool SetValue(const char* section, const char* key, const char* value);
    // Whether the three can be written so that they read back as they are
    // and as nothing else.
    static bool CanStore(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // Builds the document's text as a memory-manager block (free with
    // KV_FREE); its length, which counts any zero bytes inside names or
    // values, goes to *length when given. When the document is dirty and
    // named the text is also saved to the file and the dirty flag cleared
    // (it stays set when saving fails).
    char* Write(uint32_t* length = nullptr);

    // Sections in creation order (the order of the file).
    std::vector<const IniSection*> SectionsInOrder() const;

    const char* Name() const { return named_ ? name_.c_str() : nullptr; }
    bool IsDirty() const { return dirty_; }
    int32_t LineCount() const { return line_; }

private:
    bool ReadFile();
    bool Skip();
    bool ReadSectionHeader(std::string* name);
    bool ReadKey(std::string* key, std::string* value);
    IniSection* NewSection(std::string_view name);
    static void AddKey(IniSection* section, std::string_view key, std::string_view value);
    void FreeData();
    std::string BuildText() const;

    std::string name_;
    bool named_ = false;
    IniStorage storage_{};
    char* data_ = nullptr;  // raw text while it is being parsed
    uint32_t size_ = 0;
    uint32_t pos_ = 0;
    int32_t line_ = 0;
    std::map<std::string, IniSection, std::less<>> sections_;
    int32_t nextSectionId_ = 0;
    bool dirty_ = false;
};
