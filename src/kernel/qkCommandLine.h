// The process command line: rebuilt as one text from argv, split into items by the tokenizer.
#pragma once

#include <cstddef>

// Builds the command-line text from argv. In a piece (0x95 separates pieces) holding a blank or a
// tab, the value after "=" is put in double quotes, or the whole piece when it has no "=";
// an empty item becomes "". Answers the length needed (without the terminator); writes at most size bytes.
size_t qkBuildCommandLineText(int argc, const char* const* argv, char* out, size_t size);
// Keeps the text of argv for qkParseCommandLine (copied). Main thread, before the runner.
void qkSetCommandLineArgs(int argc, const char* const* argv);
// Keeps a ready command-line text (copied); null clears it.
void qkSetCommandLineText(const char* text);
const char* qkGetCommandLineText();

// Splits text into items. Blanks and tabs separate items, a double quote toggles a quoted part in
// which they belong to the item, and the quotes stay in the text. The first token (the program)
// is skipped. With items and textArea null only counts. textArea needs strlen(text) + 1 bytes.
int qkSplitCommandLine(const char* text, char** items, char* textArea);

// Splits the kept text once into one block; answers 1 (0 when the block cannot be had).
int qkParseCommandLine();
void qkGetCommandLine(int* count, char*** items);
void qkFreeCommandLine();
