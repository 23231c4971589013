// Bytecode assembler. One instruction per line; labels resolve in a second
// pass, so branches may jump forward. Encoding of a word:
//   bits 24-31 opcode, 16-19 first type, 20-23 second type, 8-11 comparison
//   kind, 0-15 the signed field; branches carry a signed word count in 0-22.
// An operand (4 or 8 bytes by the first type) follows when opcode bit 6 is set.
#include "asm.h"
#include "quoted_text.h"
#include "runner/code/script_constants.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Bad(const std::string& what) { throw AsmError(what); }

enum : uint8_t {
    kTypeD = 0,
    kTypeF = 1,
    kTypeI = 2,
    kTypeL = 3,
    kTypeB = 4,
    kTypeV = 5,
    kTypeS = 6,
    kTypeDS = 7,
    kTypeE = 15,
};

struct TypeName {
    const char* name;
    uint8_t code;
};
constexpr TypeName kTypes[] = {{"d", 0}, {"f", 1}, {"i", 2},  {"l", 3},  {"b", 4},  {"v", 5},
                               {"s", 6}, {"ds", 7}, {"~", 8}, {"u", 9}, {"e", 15}};

uint32_t OperandSize(uint8_t opcode, uint8_t firstType) {
    if (!(opcode & 0x40)) return 0;
    switch (firstType) {
        case 0:
        case 3: return 8;
        case 1: case 2: case 4: case 5: case 6: case 7: return 4;
        default: return 0;
    }
}

// What the arguments of a mnemonic are.
enum class EArgs : uint8_t {
    Field,     // optional integer: the 16-bit field
    Compare,   // comparison kind
    Branch,    // label or word count
    Push,      // constant or variable by the first type
    Variable,  // a variable reference operand
    Call,      // function, argument count
    Break,     // operand by the first type (when one follows), else the field
};

struct Mnemonic {
    const char* name;
    uint8_t opcode;
    EArgs args;
    int16_t field = 0;        // break sub-codes
    uint8_t defaultType = 0;  // both type nibbles when no suffix is given
};

constexpr Mnemonic kMnemonics[] = {
    {"popv", 0x05, EArgs::Field},        {"conv", 0x07, EArgs::Field},
    {"mul", 0x08, EArgs::Field},         {"div", 0x09, EArgs::Field},
    {"rem", 0x0A, EArgs::Field},         {"mod", 0x0B, EArgs::Field},
    {"add", 0x0C, EArgs::Field},         {"sub", 0x0D, EArgs::Field},
    {"and", 0x0E, EArgs::Field},         {"or", 0x0F, EArgs::Field},
    {"xor", 0x10, EArgs::Field},         {"neg", 0x11, EArgs::Field},
    {"not", 0x12, EArgs::Field},         {"shl", 0x13, EArgs::Field},
    {"shr", 0x14, EArgs::Field},         {"set", 0x15, EArgs::Compare},
    {"pop", 0x45, EArgs::Variable},      {"pushv", 0x80, EArgs::Field},
    {"pushi", 0x84, EArgs::Field},       {"dup", 0x86, EArgs::Field},
    {"call", 0xD9, EArgs::Call},         {"ret", 0x9C, EArgs::Field},
    {"exit", 0x9D, EArgs::Field},        {"popz", 0x9E, EArgs::Field},
    {"b", 0xB6, EArgs::Branch},          {"bt", 0xB7, EArgs::Branch},
    {"bf", 0xB8, EArgs::Branch},         {"pushenv", 0xBA, EArgs::Branch},
    {"popenv", 0xBB, EArgs::Branch},     {"push", 0xC0, EArgs::Push},
    {"pushl", 0xC1, EArgs::Variable},    {"pushg", 0xC2, EArgs::Variable},
    {"pushb", 0xC3, EArgs::Variable},    {"break", 0xFF, EArgs::Break, 0, 15},
    {"chkindex", 0xFF, EArgs::Break, -1, 15},   {"pushaf", 0xFF, EArgs::Break, -2, 15},
    {"popaf", 0xFF, EArgs::Break, -3, 15},      {"pushac", 0xFF, EArgs::Break, -4, 15},
    {"setowner", 0xFF, EArgs::Break, -5, 15},   {"isstaticok", 0xFF, EArgs::Break, -6, 15},
    {"setstatic", 0xFF, EArgs::Break, -7, 15},  {"savearef", 0xFF, EArgs::Break, -8, 15},
    {"restorearef", 0xFF, EArgs::Break, -9, 15}, {"isnullish", 0xFF, EArgs::Break, -10, 15},
    {"pushref", 0xFF, EArgs::Break, -11, 15},
};

struct ScopeName {
    const char* name;
    int32_t scope;
};
constexpr ScopeName kScopes[] = {{"self", -1},    {"other", -2},  {"all", -3},     {"noone", -4},
                                 {"global", -5},  {"builtin", -6}, {"local", -7},  {"auto", -8},
                                 {"target", -9},  {"array", -10},  {"argscope", -13}, {"void", -14},
                                 {"arg", -15},    {"static", -16}};

constexpr const char* kCompare[] = {nullptr, "lt", "le", "eq", "ne", "ge", "gt"};

// The older numbering: slot of the current numbering -> slot in the old one
// (-1: none). The comparison's old slot is 16 + its kind.
int OldSlot(uint8_t slot, uint32_t compareKind) {
    if (slot == 0) return 0;
    if (slot >= 5 && slot <= 20) return slot - 4;
    if (slot == 21) return compareKind >= 1 && compareKind <= 6 ? static_cast<int>(16 + compareKind) : -1;
    if (slot >= 22 && slot <= 29) return slot + 1;
    if (slot == 30 || slot == 31) return 31;  // popz and break share the last slot
    return -1;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ParseInt(std::string_view text, int64_t& out) {
    std::string s(text);
    if (s.empty()) return false;
    const bool neg = s[0] == '-';
    const char* p = s.c_str() + (neg || s[0] == '+' ? 1 : 0);
    if (!*p || *p == '-' || *p == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (errno || *end) return false;
    if (neg) {
        if (v > 0x8000000000000000ull) return false;
        out = static_cast<int64_t>(0 - v);
    } else {
        out = static_cast<int64_t>(v);  // values above INT64_MAX keep their bits
    }
    return true;
}

bool ParseReal(std::string_view text, double& out) {
    const std::string s = Lower(text);
    if (s == "nan") return out = std::numeric_limits<double>::quiet_NaN(), true;
    if (s == "-nan") return out = -std::numeric_limits<double>::quiet_NaN(), true;
    if (s == "inf" || s == "+inf") return out = HUGE_VAL, true;
    if (s == "-inf") return out = -HUGE_VAL, true;
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == 0;
}

struct Token {
    std::string text;
    bool quoted = false;
};

std::vector<Token> Tokenize(std::string_view line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == ','))
            ++i;
        if (i >= line.size() || line[i] == '#' || line[i] == ';') break;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            std::string error;
            if (!Wadkit_ReadQuoted(line, i, t.text, error)) Bad(error);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ',' &&
                   line[i] != ';')
                t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

class CAssembler {
public:
    explicit CAssembler(const AsmOptions& o) : m_opt(o) {}

    AsmProgram Run(std::string_view text) {
        size_t lineNo = 0;
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            ++lineNo;
            m_line = lineNo;
            try {
                Line(text.substr(pos, nl - pos));
            } catch (const AsmError& e) {
                throw std::runtime_error(Where(lineNo) + ": " + e.what());
            }
            pos = nl + 1;
        }
        for (const Fix& f : m_fixes) {
            auto it = m_prog.labels.find(f.label);
            int64_t constant = 0;
            if (it != m_prog.labels.end()) {
                if (f.value) Put32(f.at, it->second);
                else PatchBranch(f.at, it->second, f.line);
            } else if (f.value && ScriptConstant_Find(f.label, &constant)) {
                // A label of the same name would have won: labels are the program's own.
                if (constant < INT32_MIN || constant > INT32_MAX)
                    throw std::runtime_error(Where(f.line) + ": constant \"" + f.label + "\" does not fit an int32");
                Put32(f.at, static_cast<uint32_t>(constant));
            } else {
                throw std::runtime_error(Where(f.line) + ": unknown " + (f.value ? "label or constant" : "label") +
                                         " \"" + f.label + "\"");
            }
        }
        return std::move(m_prog);
    }

private:
    struct Fix {
        uint32_t at;
        std::string label;
        size_t line;
        bool value = false;  // the operand at `at` takes the label's offset (else a branch's count)
    };

    void Line(std::string_view line) {
        std::vector<Token> toks = Tokenize(line);
        size_t k = 0;
        // Labels: "name:" tokens at the start of the line.
        while (k < toks.size() && !toks[k].quoted && toks[k].text.size() > 1 && toks[k].text.back() == ':') {
            std::string name = toks[k].text.substr(0, toks[k].text.size() - 1);
            if (!m_prog.labels.emplace(name, Size()).second) Bad("label \"" + name + "\" defined twice");
            ++k;
        }
        if (k >= toks.size()) return;
        if (toks[k].quoted) Bad("a line starts with a quoted text");
        const std::string head = Lower(toks[k].text);
        std::vector<Token> args(toks.begin() + static_cast<long>(k) + 1, toks.end());
        if (head == "word") {
            if (args.empty()) Bad("word needs at least one value");
            for (const Token& a : args) Emit32(static_cast<uint32_t>(Int(a, 0, 0xFFFFFFFFll, "word")));
            return;
        }
        Instruction(head, args);
    }

    uint32_t Size() const { return static_cast<uint32_t>(m_prog.code.size()); }
    std::string Where(size_t line) const {
        return m_opt.where ? m_opt.where(line) : "asm line " + std::to_string(line);
    }

    void Emit32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_prog.code.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Emit64(uint64_t v) {
        Emit32(static_cast<uint32_t>(v));
        Emit32(static_cast<uint32_t>(v >> 32));
    }
    void Put32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_prog.code[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t Get32(uint32_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_prog.code[at + i]) << (8 * i);
        return v;
    }

    static int64_t Int(const Token& t, int64_t lo, int64_t hi, const char* what) {
        int64_t v = 0;
        if (t.quoted || !ParseInt(t.text, v)) Bad(std::string(what) + ": \"" + t.text + "\" is not a number");
        if (v < lo || v > hi) Bad(std::string(what) + ": " + t.text + " out of range");
        return v;
    }
    // A number, or a script constant by name (buffer_fixed). A constant must
    // keep its value where it is written: a 16-bit field holds it signed.
    static int64_t IntOrConstant(const Token& t, int64_t lo, int64_t hi, const char* what, int64_t constantHi) {
        int64_t v = 0;
        if (t.quoted || ParseInt(t.text, v) || !ScriptConstant_Find(t.text, &v)) return Int(t, lo, hi, what);
        if (v < lo || v > constantHi) Bad(std::string(what) + ": " + t.text + " (" + std::to_string(v) + ") out of range");
        return v;
    }
    static double RealOrConstant(const Token& t) {
        double d = 0;
        int64_t v = 0;
        if (!t.quoted && ParseReal(t.text, d)) return d;
        if (!t.quoted && ScriptConstant_Find(t.text, &v)) return static_cast<double>(v);
        Bad("\"" + t.text + "\" is not a real or a constant");
        return 0;
    }

    uint8_t Opcode(uint8_t current, uint32_t compareKind) const {
        if (!m_opt.oldOpcodes) return current;
        const int old = OldSlot(current & 0x1F, compareKind);
        if (old < 0) Bad("the instruction has no opcode in the older numbering");
        return static_cast<uint8_t>((current & 0xE0) | old);
    }

    void Instruction(const std::string& head, const std::vector<Token>& args) {
        // mnemonic[.first[.second]]
        std::vector<std::string> parts;
        size_t s = 0;
        for (;;) {
            size_t d = head.find('.', s);
            parts.push_back(head.substr(s, d == std::string::npos ? std::string::npos : d - s));
            if (d == std::string::npos) break;
            s = d + 1;
        }
        const Mnemonic* m = nullptr;
        for (const Mnemonic& c : kMnemonics)
            if (parts[0] == c.name) m = &c;
        if (!m) Bad("unknown instruction \"" + parts[0] + "\"");
        if (parts.size() > 3) Bad("more than two type suffixes");
        uint8_t types[2] = {m->defaultType, m->defaultType};
        if (m->args == EArgs::Call) types[0] = kTypeI;
        for (size_t i = 1; i < parts.size(); ++i) {
            bool found = false;
            for (const TypeName& t : kTypes)
                if (parts[i] == t.name) {
                    types[i - 1] = t.code;
                    found = true;
                }
            if (!found) Bad("unknown type suffix \"." + parts[i] + "\"");
        }

        uint8_t opcode = m->opcode;
        uint32_t field = static_cast<uint16_t>(m->field);
        uint32_t compareKind = 0;
        size_t a = 0;
        auto next = [&](const char* what) -> const Token& {
            if (a >= args.size()) Bad(std::string("missing ") + what);
            return args[a++];
        };

        const uint32_t at = Size();
        if (m->args == EArgs::Branch) {
            if (parts.size() > 1) Bad("a branch has no type suffix");
            const Token& t = next("branch target");
            Emit32(static_cast<uint32_t>(Opcode(opcode, 0)) << 24);
            int64_t count = 0;
            if (!t.quoted && ParseInt(t.text, count)) {
                if (count < -(1 << 22) || count >= (1 << 22)) Bad("branch distance out of range");
                Put32(at, Get32(at) | (static_cast<uint32_t>(count) & 0x7FFFFFu));
            } else {
                m_fixes.push_back({at, t.text, m_line});
            }
            if (a < args.size()) Bad("too many arguments");
            return;
        }
        if (m->args == EArgs::Call && types[0] == kTypeV) opcode = 0x99;  // by value: no operand

        // Operand first (it may consume arguments), then the word in front.
        std::vector<uint8_t> operand;
        uint32_t varFlags = 0;
        bool hasVar = false, hasFunc = false;
        std::string refName;
        int32_t refKind = -1;
        const uint32_t opSize = OperandSize(opcode, types[0]);
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) operand.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto put64 = [&](uint64_t v) {
            put32(static_cast<uint32_t>(v));
            put32(static_cast<uint32_t>(v >> 32));
        };
        // A 4-byte operand naming a function: "@name" (FUNC reference) or a
        // number. The internal builtins' names start with "@@" themselves and
        // are written as they are.
        auto functionOrInt = [&](const Token& t) {
            if (!t.quoted && t.text.size() > 1 && t.text[0] == '@') {
                hasFunc = true;
                const bool internal = t.text.compare(0, 2, "@@") == 0 && t.text.compare(0, 3, "@@@") != 0;
                refName = internal ? t.text : t.text.substr(1);
                put32(0);
            } else {
                put32(static_cast<uint32_t>(Int(t, INT32_MIN, UINT32_MAX, "operand")));
            }
        };
        auto variable = [&](const Token& t) {
            Variable(t, args, a, varFlags, field, hasVar, refName, refKind);
            put32(varFlags);
        };
        auto constant = [&](const Token& t) {
            switch (types[0]) {
                case kTypeD: {
                    const double d = RealOrConstant(t);
                    uint64_t u;
                    std::memcpy(&u, &d, 8);
                    put64(u);
                    break;
                }
                case kTypeF: {
                    const float f = static_cast<float>(RealOrConstant(t));
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    put32(u);
                    break;
                }
                case kTypeI: {
                    // push.i LABEL: the label's byte offset (try_hook's catch and finally positions);
                    // a name no label has is a script constant (push.i buffer_fixed).
                    int64_t number = 0;
                    if (m->args == EArgs::Push && !t.quoted && !t.text.empty() && t.text[0] != '@' &&
                        !ParseInt(t.text, number)) {
                        m_fixes.push_back({at + 4, t.text, m_line, true});
                        put32(0);
                    } else {
                        functionOrInt(t);
                    }
                    break;
                }
                case kTypeL: put64(static_cast<uint64_t>(IntOrConstant(t, INT64_MIN, INT64_MAX, "int64", INT64_MAX))); break;
                case kTypeB: {
                    const std::string l = Lower(t.text);
                    put32(l == "true" ? 1u : l == "false" ? 0u : static_cast<uint32_t>(Int(t, INT32_MIN, UINT32_MAX, "bool")));
                    break;
                }
                case kTypeV: variable(t); break;
                case kTypeS:
                    if (t.quoted) {
                        if (!m_opt.stringIndex) Bad("a quoted string needs a string list (numeric index only)");
                        put32(m_opt.stringIndex(t.text));
                    } else {
                        put32(static_cast<uint32_t>(Int(t, 0, UINT32_MAX, "string index")));
                    }
                    break;
                default: put32(static_cast<uint32_t>(Int(t, INT32_MIN, UINT32_MAX, "operand"))); break;
            }
        };

        switch (m->args) {
            case EArgs::Field:
            case EArgs::Break:
                if (opSize) constant(next("operand"));
                else if (a < args.size() && m->args == EArgs::Field && m->opcode == 0x84)  // pushi: a constant
                    field = static_cast<uint16_t>(IntOrConstant(next("field"), INT16_MIN, UINT16_MAX, "field", INT16_MAX));
                else if (a < args.size() && m->args == EArgs::Field)
                    field = static_cast<uint16_t>(Int(next("field"), INT16_MIN, UINT16_MAX, "field"));
                if (m->args == EArgs::Break && m->name == std::string_view("break") && a < args.size())
                    field = static_cast<uint16_t>(Int(next("sub-code"), INT16_MIN, UINT16_MAX, "sub-code"));
                break;
            case EArgs::Compare: {
                const Token& t = next("comparison kind");
                const std::string l = Lower(t.text);
                int64_t k = -1;
                for (int i = 1; i <= 6; ++i)
                    if (l == kCompare[i]) k = i;
                if (k < 0) k = Int(t, 0, 15, "comparison kind");
                compareKind = static_cast<uint32_t>(k);
                break;
            }
            case EArgs::Push:
                if (opSize) constant(next("operand"));
                else if (a < args.size()) field = static_cast<uint16_t>(IntOrConstant(next("field"), INT16_MIN, UINT16_MAX, "field", INT16_MAX));
                break;
            case EArgs::Variable:
                if (opSize == 4) variable(next("variable"));
                else if (opSize == 8) constant(next("operand"));
                else if (a < args.size()) field = static_cast<uint16_t>(Int(next("field"), INT16_MIN, UINT16_MAX, "field"));
                break;
            case EArgs::Call:
                if (opSize == 4) {
                    // A bare name is a function reference as well.
                    const Token& t = next("function");
                    int64_t id = 0;
                    if (!t.quoted && t.text[0] != '@' && !ParseInt(t.text, id)) functionOrInt(Token{"@" + t.text, false});
                    else functionOrInt(t);
                }
                else if (opSize == 8) constant(next("operand"));
                field = static_cast<uint16_t>(Int(next("argument count"), INT16_MIN, UINT16_MAX, "argument count"));
                break;
            case EArgs::Branch: break;
        }
        if (a < args.size()) Bad("too many arguments");

        const uint8_t op = Opcode(opcode, compareKind);
        uint32_t word = static_cast<uint32_t>(op) << 24 | static_cast<uint32_t>(types[1] & 0xF) << 20 |
                        static_cast<uint32_t>(types[0] & 0xF) << 16;
        if (m->args == EArgs::Compare) {
            // The older numbering carries the kind in the opcode.
            if (!m_opt.oldOpcodes) word |= compareKind << 8;
        } else {
            word |= field & 0xFFFF;
        }
        Emit32(word);
        m_prog.code.insert(m_prog.code.end(), operand.begin(), operand.end());
        if (hasVar) AddVariable(refName, refKind, at);
        if (hasFunc) AddFunction(refName, at);
    }

    // SCOPE.NAME[[]] [ref]: fills the operand's flag bits and, for a scope in
    // the word, the field; NAME is a VARI reference or #id.
    void Variable(const Token& t, const std::vector<Token>& args, size_t& a, uint32_t& flags, uint32_t& field,
                  bool& hasVar, std::string& name, int32_t& kind) {
        if (t.quoted) Bad("a variable is SCOPE.NAME");
        std::string text = t.text;
        bool indexed = false;
        if (text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0) {
            indexed = true;
            text.resize(text.size() - 2);
        }
        const size_t dot = text.find('.', text[0] == '-' ? 1 : 0);
        if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) Bad("a variable is SCOPE.NAME, not \"" + t.text + "\"");
        const std::string scopeText = Lower(text.substr(0, dot));
        const std::string var = text.substr(dot + 1);
        flags = indexed ? 0 : 0x80000000u;
        kind = -1;
        if (scopeText == "stack") {
            // Scope taken from the stack: bit 29 clear.
        } else {
            int64_t scope = 0;
            bool named = false;
            for (const ScopeName& s : kScopes)
                if (scopeText == s.name) {
                    scope = s.scope;
                    named = true;
                }
            if (!named && !ParseInt(scopeText, scope)) Bad("unknown scope \"" + scopeText + "\"");
            flags |= 0x20000000u;
            if (scope >= 100000) {
                if (scope - 100000 > INT16_MAX) Bad("instance id out of range of the word's field");
                flags |= 0x40000000u;
                scope -= 100000;
            } else if (scope < INT16_MIN || scope > INT16_MAX) {
                Bad("scope out of range");
            }
            if (named) kind = static_cast<int32_t>(scope);
            field = static_cast<uint16_t>(scope);
        }
        if (a < args.size() && !args[a].quoted && Lower(args[a].text) == "ref") {
            flags |= 0x10000000u;
            ++a;
        }
        if (var[0] == '#') {
            int64_t id = 0;
            if (!ParseInt(var.substr(1), id) || id < 0 || id > 0x7FFFFFF) Bad("variable id \"" + var + "\" out of range");
            flags |= static_cast<uint32_t>(id);
        } else {
            hasVar = true;
            name = var;
        }
    }

    void AddVariable(const std::string& name, int32_t kind, uint32_t at) {
        for (AsmVariableRef& v : m_prog.variables)
            if (v.name == name && v.kind == kind) {
                v.offsets.push_back(at);
                return;
            }
        m_prog.variables.push_back({name, kind, {at}});
    }

    void AddFunction(const std::string& name, uint32_t at) {
        for (AsmFunctionRef& f : m_prog.functions)
            if (f.name == name) {
                f.offsets.push_back(at);
                return;
            }
        m_prog.functions.push_back({name, {at}});
    }

    void PatchBranch(uint32_t at, uint32_t target, size_t line) {
        const int64_t count = (static_cast<int64_t>(target) - at) / 4;
        if ((target - at) % 4 || count < -(1 << 22) || count >= (1 << 22))
            throw std::runtime_error(Where(line) + ": branch target out of range");
        Put32(at, Get32(at) | (static_cast<uint32_t>(count) & 0x7FFFFFu));
    }

    const AsmOptions& m_opt;
    AsmProgram m_prog;
    std::vector<Fix> m_fixes;
    size_t m_line = 0;
};

}  // namespace

AsmProgram Asm_Assemble(std::string_view text, const AsmOptions& options) {
    CAssembler a(options);
    return a.Run(text);
}

AsmOptions Asm_WriterOptions(CWadWriter& writer, bool oldOpcodes) {
    AsmOptions o;
    o.oldOpcodes = oldOpcodes;
    o.stringIndex = [&writer](std::string_view text) { return writer.Str(text).id; };
    return o;
}

uint32_t Asm_AddBlob(CWadWriter& writer, const AsmProgram& program, std::vector<WadVariable>& variables,
                     std::vector<WadFunction>& functions) {
    const uint32_t blob = writer.AddBlob(program.code);
    for (const AsmVariableRef& r : program.variables) {
        WadVariable* v = nullptr;
        for (WadVariable& c : variables)
            if (c.name == r.name && c.kind == r.kind) v = &c;
        if (!v) {
            variables.push_back({r.name, r.kind, 0, {}});
            v = &variables.back();
        }
        for (uint32_t o : r.offsets) v->occurrences.push_back({blob, o});
    }
    for (const AsmFunctionRef& r : program.functions) {
        WadFunction* f = nullptr;
        for (WadFunction& c : functions)
            if (c.name == r.name) f = &c;
        if (!f) {
            functions.push_back({r.name, {}});
            f = &functions.back();
        }
        for (uint32_t o : r.offsets) f->occurrences.push_back({blob, o});
    }
    return blob;
}
