// The overlay's log and command console. Every line the runner's consoles
// print lands in one shared log text (DebugLog_Append, from any thread, under
// a recursive lock: printing from inside the locked drawing must not stall),
// trimmed by whole leading lines once it passes 10240 bytes. A command names
// a builtin, a script or a builtin variable; its arguments are typed by how
// they read. Main thread only but for DebugLog_Append and DebugLog_Text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kDebugLogBytes = 10240;

// Unasserted: any thread.
void DebugLog_Append(const char* text);
// A copy of the log text. Unasserted: any thread.
std::string DebugLog_Text();
// Unasserted: any thread.
void DebugLog_Clear();
// The trimming rule on a text: whole leading lines dropped so that no more
// than `limit` bytes stay, when a line break ends beyond the excess.
// Unasserted: the caller holds the text.
void DebugLog_Trim(std::string* text, size_t limit);

// Splits at white space; quotes are not special here.
std::vector<std::string> DebugConsole_Tokenise(const char* text);
// Runs a command; prints its result (or the error) through the game console
// unless quiet.
void DebugConsole_Execute(const std::vector<std::string>& tokens, bool quiet);
// Names holding the word: builtin functions, builtin variables, object names
// and the data file's plain strings, those that begin with the word first,
// shorter first, then in byte order.
std::vector<std::string> DebugConsole_BuildCandidates(const char* word);

// What the console window holds between frames, for tests: the history of
// command lines, oldest first.
const std::vector<std::string>& DebugConsole_History();
// Forgets the history (a new run in the process).
void DebugConsole_Reset();
// Runs a command line as the window's Enter does: echoed as ">line", kept in
// the history unless blank.
void DebugConsole_Submit(const char* line);
// The line Up (true) or Down recalls, as the window's history keys do;
// empty when nothing was entered yet.
std::string DebugConsole_Recall(bool up);
