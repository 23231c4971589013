// Fuzz target for the rich-text library's Markdown formatter
// (vorozera_markdown_format): the input's first byte picks the styles the
// game has stored (its low two bits: none, so the built-in ones; a body font
// with a prefix and suffix and plainer quotes and links; a bullet sprite and
// a first header with its own font, scale and colour; emphasis framed by
// characters of two and three bytes), the rest is the text, up to its first
// zero byte as a script's string holds it. Nothing may crash or read outside
// the text; the result must hold no byte that neither the text nor the
// markup the formatter writes with those styles brings, and must be
// well-formed UTF-8 whenever the text is.
#pragma once
#include <cstddef>
#include <cstdint>

struct MarkdownFuzz_Counts {
    int64_t texts = 0;
    int64_t validTexts = 0;  // texts that were well-formed UTF-8
    int64_t grown = 0;       // results longer than their text: markup was written
};

// Starts the library once (the first call) in this process.
bool MarkdownFuzz_Start();
// Frees what the start made and puts the runtime back as a new process has
// it; the next input starts the library again.
void MarkdownFuzz_Stop();
// False when the result broke the rule above (the reason printed).
bool MarkdownFuzz_OneInput(const uint8_t* data, size_t size, MarkdownFuzz_Counts* counts);
