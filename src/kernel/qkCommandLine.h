// The process command line: argv items kept as they are, or one text split by the tokenizer.
#pragma once

#include <cstddef>

// Finds the next item separator in text[0, length): a byte 0x95 that is not part of a valid UTF-8
// sequence (so "\xC3\x95" stays text), or the UTF-8 bullet U+2022. Answers its offset (length when
// none) and sets *separatorLength to its byte count (0 when none).
size_t qkFindItemSeparator(const char* text, size_t length, size_t* separatorLength);

// Builds the command-line text from argv, for logs and the one-string form only. In a piece
// (separated as by qkFindItemSeparator) holding a blank or a tab, the value after "=" is put in
// double quotes, or the whole piece when it has no "="; an empty item becomes "". Answers the
// length needed (without the terminator); writes at most size bytes.
size_t qkBuildCommandLineText(int argc, const char* const* argv, char* out, size_t size);
// Keeps argv for qkParseCommandLine (copied): each non-empty argument after the program is one item
// whatever it holds; the text form is rebuilt for logs. Main thread, before the runner.
void qkSetCommandLineArgs(int argc, const char* const* argv);
// Keeps a ready command-line text (copied) to be split by the tokenizer; null clears it and argv.
void qkSetCommandLineText(const char* text);
const char* qkGetCommandLineText();

// Splits text into items. Blanks and tabs separate items, a double quote toggles a quoted part in
// which they belong to the item, and the quotes stay in the text. The first token (the program)
// is skipped. With items and textArea null only counts. textArea needs strlen(text) + 1 bytes.
int qkSplitCommandLine(const char* text, char** items, char* textArea);

// Makes the items once into one block, from the kept argv or else by splitting the kept text;
// answers 1 (0 when the block cannot be had).
int qkParseCommandLine();
void qkGetCommandLine(int* count, char*** items);
void qkFreeCommandLine();
