// The INI document: a forgiving parser over a bounded byte range and the one
// fixed form it writes back.
//
// The parser only ever moves forward through [0, size_): every scan is bounded
// by size_, so any bytes (zeros, lone CRs, no newline at all) give a document
// in one linear pass.
#include "runner/data/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/base/file_read.h"
#include "runner/base/memory.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsCommentStart(char c) { return c == '#' || c == ';'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Writes all of bytes to fd; false on any error.
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Saves through a temporary file beside the target, renamed over it only once
// it is complete on disk: a failure leaves the old file (or none) untouched.
bool WriteReplacing(const std::string& path, const char* bytes, size_t size) {
    if (path.empty()) return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // mkostemp creates the file 0600; a saved document is an ordinary file.
    if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp.c_str(), 0666 & ~mask);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* name, bool load, bool gameDirOnly, const IniStorage* storage) {
    // Without a storage the game directory and the save area are both the
    // name as given.
    (void)gameDirOnly;
    if (storage) storage_ = *storage;
    if (name) {
        name_ = name;
        named_ = true;
    }
    if (load) Parse();
}

IniFile::~IniFile() { FreeData(); }

void IniFile::FreeData() {
    if (data_) KV_FREE(data_);
    data_ = nullptr;
    size_ = 0;
    pos_ = 0;
}

void IniFile::LoadFromString(const char* text) { LoadFromBytes(text, text ? std::strlen(text) : 0); }

void IniFile::LoadFromBytes(const void* bytes, size_t size) {
    FreeData();
    if (size > kIniMaxFileSize) size = 0;
    data_ = static_cast<char*>(KV_ALLOC(size + 1, false));
    if (size) std::memcpy(data_, bytes, size);
    data_[size] = '\0';
    size_ = uint32_t(size);
    Parse();
}

bool IniFile::ReadFile() {
    if (!named_ || name_.empty()) return false;
    // The open does not wait, so a FIFO or device named options.ini cannot
    // stall start-up; an empty file counts as none.
    uint32_t got = 0;
    char* buffer = storage_.read ? storage_.read(name_.c_str(), &got)
                                 : File_ReadWhole(name_.c_str(), kIniMaxFileSize, false, &got);
    if (buffer && got > kIniMaxFileSize) {
        KV_FREE(buffer);
        buffer = nullptr;
    }
    if (!buffer) return false;
    if (got == 0) {
        KV_FREE(buffer);
        return false;
    }
    FreeData();
    data_ = buffer;
    size_ = got;
    return true;
}

// Passes blanks and comments; a comment goes with its line end. True when a
// line end (CR, LF or the end of a comment) was passed.
bool IniFile::Skip() {
    bool passedLineEnd = false;
    while (pos_ < size_) {
        const char c = data_[pos_];
        if (IsCommentStart(c)) {
            while (pos_ < size_ && !IsLineEnd(data_[pos_])) ++pos_;
            if (pos_ < size_) {
                if (data_[pos_] == '\r' && pos_ + 1 < size_ && data_[pos_ + 1] == '\n') ++pos_;
                ++pos_;
            }
            ++line_;
            passedLineEnd = true;
        } else if (IsBlank(c)) {
            if (c == '\n') ++line_;
            if (IsLineEnd(c)) passedLineEnd = true;
            ++pos_;
        } else {
            break;
        }
    }
    return passedLineEnd;
}

bool IniFile::ReadSectionHeader(std::string* name) {
    Skip();
    const char* open = static_cast<const char*>(std::memchr(data_ + pos_, '[', size_ - pos_));
    if (!open) {
        pos_ = size_;
        return false;
    }
    const uint32_t nameStart = uint32_t(open - data_) + 1;
    const char* close = static_cast<const char*>(std::memchr(data_ + nameStart, ']', size_ - nameStart));
    if (!close) {
        pos_ = size_;
        return false;
    }
    const uint32_t nameEnd = uint32_t(close - data_);
    name->assign(data_ + nameStart, nameEnd - nameStart);
    pos_ = nameEnd + 1;
    return true;
}

bool IniFile::ReadKey(std::string* key, std::string* value) {
    Skip();
    if (pos_ >= size_ || data_[pos_] == '[') return false;
    const char* eq = static_cast<const char*>(std::memchr(data_ + pos_, '=', size_ - pos_));
    if (!eq) {
        pos_ = size_;
        return false;
    }
    const uint32_t eqPos = uint32_t(eq - data_);
    uint32_t keyEnd = eqPos;
    while (keyEnd > pos_ && (IsBlank(data_[keyEnd - 1]) || IsCommentStart(data_[keyEnd - 1]))) --keyEnd;
    key->assign(data_ + pos_, keyEnd - pos_);
    pos_ = eqPos + 1;
    // A value may not start on a later line: the key is dropped.
    if (Skip()) return false;

    if (pos_ < size_ && (data_[pos_] == '"' || data_[pos_] == '\'')) {
        const char quote = data_[pos_];
        const uint32_t start = ++pos_;
        while (pos_ < size_ && data_[pos_] != quote && !IsLineEnd(data_[pos_])) ++pos_;
        value->assign(data_ + start, pos_ - start);
        if (pos_ < size_ && data_[pos_] == quote) {
            while (pos_ < size_ && !IsLineEnd(data_[pos_])) ++pos_;
        }
        return true;
    }
    const uint32_t start = pos_;
    while (pos_ < size_ && !IsLineEnd(data_[pos_]) && !IsCommentStart(data_[pos_])) ++pos_;
    uint32_t end = pos_;
    while (end > start && (data_[end - 1] == ' ' || data_[end - 1] == '\t')) --end;
    value->assign(data_ + start, end - start);
    return true;
}

// A section of a new name, or null when the name exists already (the
// repeated header's keys are then dropped). Either way an id is used up.
IniSection* IniFile::NewSection(std::string_view name) {
    const int32_t id = nextSectionId_++;
    auto [it, inserted] = sections_.try_emplace(std::string(name));
    if (!inserted) return nullptr;
    it->second.name = it->first;
    it->second.id = id;
    return &it->second;
}

// The first occurrence of a key wins; the index is used up either way.
void IniFile::AddKey(IniSection* section, std::string_view key, std::string_view value) {
    const int32_t index = section->keyCount++;
    auto [it, inserted] = section->keys.try_emplace(std::string(key));
    if (!inserted) return;
    it->second.key = it->first;
    it->second.value = value;
    it->second.index = index;
}

bool IniFile::Parse() {
    if (!data_ && !ReadFile()) return false;
    pos_ = (size_ > 2 && uint8_t(data_[0]) == 0xEF && uint8_t(data_[1]) == 0xBB && uint8_t(data_[2]) == 0xBF) ? 3 : 0;
    std::string name, key, value;
    IniSection* current = nullptr;
    if (ReadSectionHeader(&name)) current = NewSection(name);
    while (pos_ < size_) {
        if (ReadKey(&key, &value)) {
            if (current) AddKey(current, key, value);
        } else if (pos_ < size_ && data_[pos_] == '[') {
            if (ReadSectionHeader(&name)) current = NewSection(name);
        }
    }
    FreeData();
    return true;
}

IniSection* IniFile::FindSection(const char* section) {
    if (!section) return nullptr;
    auto it = sections_.find(std::string_view(section));
    return it == sections_.end() ? nullptr : &it->second;
}

IniKey* IniFile::FindKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (!s || !key) return nullptr;
    auto it = s->keys.find(std::string_view(key));
    return it == s->keys.end() ? nullptr : &it->second;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value) {
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        dirty_ = true;
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0) KV_FREE(Write());
        return true;
    }
    if (!section || !key || !CanStore(section, key, value)) return false;
    dirty_ = true;
    IniSection* s = FindSection(section);
    if (!s) s = NewSection(section);
    IniKey* k = FindKey(section, key);
    if (!k) {
        AddKey(s, key, "");
        k = &s->keys.find(std::string_view(key))->second;
    }
    k->value = value ? value : "";
    return true;
}

// A deletion is a change like any other: it marks the document dirty so the
// next write saves it.
bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (!s || !key) return false;
    auto it = s->keys.find(std::string_view(key));
    if (it == s->keys.end()) return false;
    s->keys.erase(it);
    dirty_ = true;
    return true;
}

bool IniFile::DeleteSection(const char* section) {
    if (!section) return false;
    auto it = sections_.find(std::string_view(section));
    if (it == sections_.end()) return false;
    sections_.erase(it);
    dirty_ = true;
    return true;
}

std::vector<const IniSection*> IniFile::SectionsInOrder() const {
    std::vector<const IniSection*> order;
    order.reserve(sections_.size());
    for (const auto& [name, section] : sections_) order.push_back(&section);
    std::sort(order.begin(), order.end(), [](const IniSection* a, const IniSection* b) { return a->id < b->id; });
    return order;
}

namespace {

// A value that holds both quote characters reads back only bare: no line
// end, comment start or leading quote, nothing the reader trims.
bool CanStandBare(std::string_view value) {
    return !value.empty() && value.find_first_of("\r\n#;") == std::string_view::npos && value[0] != '"' &&
           value[0] != '\'' && value[0] != ' ' && value[0] != '\t' && value.back() != ' ' && value.back() != '\t';
}

// A value in the form that reads back as it is: in double quotes, in single
// quotes when it holds a double quote (the reader ends a quoted value at its
// own quote character), bare when it holds both. CanStore keeps out the
// values that have no such form.
void AppendValue(std::string* text, const std::string& value) {
    const bool doubleQuote = value.find('"') != std::string::npos;
    const bool singleQuote = value.find('\'') != std::string::npos;
    if (doubleQuote && singleQuote && CanStandBare(value)) {
        *text += value;
        return;
    }
    const char quote = doubleQuote ? '\'' : '"';
    *text += quote;
    *text += value;
    *text += quote;
}

}  // namespace

bool IniFile::CanStore(const char* section, const char* key, const char* value) {
    if (!section || !key) return false;
    if (std::strchr(section, ']')) return false;
    // A key runs to the first '=' and loses the blanks and comment starts
    // before it; one starting with '[' would read as a section.
    const std::string_view k(key);
    if (k.find_first_of("=\r\n") != std::string_view::npos) return false;
    if (!k.empty() && (k[0] == '[' || IsBlank(k[0]) || IsCommentStart(k[0]) || IsBlank(k.back()) ||
                       IsCommentStart(k.back())))
        return false;
    if (!value) return true;
    const std::string_view v(value);
    if (v.find_first_of("\r\n") != std::string_view::npos) return false;
    const bool both = v.find('"') != std::string_view::npos && v.find('\'') != std::string_view::npos;
    return !both || CanStandBare(v);
}

std::string IniFile::BuildText() const {
    std::string text;
    std::vector<const IniKey*> keys;
    for (const IniSection* s : SectionsInOrder()) {
        text += '[';
        text += s->name;
        text += "]\r\n";
        keys.clear();
        for (const auto& [name, k] : s->keys) keys.push_back(&k);
        std::sort(keys.begin(), keys.end(), [](const IniKey* a, const IniKey* b) { return a->index < b->index; });
        for (const IniKey* k : keys) {
            text += k->key;
            text += '=';
            AppendValue(&text, k->value);
            text += "\r\n";
        }
    }
    return text;
}

char* IniFile::Write(uint32_t* length) {
    const std::string text = BuildText();
    if (dirty_ && named_) {
        const bool saved = storage_.write ? storage_.write(name_.c_str(), text.data(), text.size())
                                          : WriteReplacing(name_, text.data(), text.size());
        if (saved) dirty_ = false;
    }
    char* block = static_cast<char*>(KV_ALLOC(text.size() + 1, false));
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    if (length) *length = uint32_t(text.size());
    return block;
}
