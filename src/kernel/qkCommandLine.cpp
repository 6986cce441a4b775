// Command-line text and its tokenizer.
#include "kernel/qkCommandLine.h"

#include <cstdlib>
#include <cstring>

namespace
{
char* g_text = nullptr;
char* g_block = nullptr; // item pointers followed by the item texts
int g_count = 0;

void Append(char* out, size_t size, size_t* at, char c)
{
    if (*at + 1 < size)
        out[*at] = c;
    ++*at;
}
} // namespace

// One 0x95-separated piece: a piece holding a blank has its value (or, without "=", itself)
// in double quotes, so the key stays readable and the value becomes one item again.
static void AppendPiece(const char* piece, size_t length, char* out, size_t size, size_t* at)
{
    bool blank = false;
    const char* equals = nullptr;
    for (size_t i = 0; i < length; ++i)
    {
        blank = blank || piece[i] == ' ' || piece[i] == '\t';
        if (!equals && piece[i] == '=')
            equals = piece + i;
    }
    size_t quoteAt = blank ? (equals ? (size_t)(equals - piece) + 1 : 0) : length + 1;
    for (size_t i = 0; i < length; ++i)
    {
        if (i == quoteAt)
            Append(out, size, at, '"');
        Append(out, size, at, piece[i]);
    }
    if (quoteAt == length)
        Append(out, size, at, '"');
    if (blank)
        Append(out, size, at, '"');
}

size_t qkBuildCommandLineText(int argc, const char* const* argv, char* out, size_t size)
{
    size_t at = 0;
    for (int i = 0; i < argc; ++i)
    {
        const char* item = argv[i] ? argv[i] : "";
        if (i > 0)
            Append(out, size, &at, ' ');
        if (item[0] == 0)
        {
            Append(out, size, &at, '"');
            Append(out, size, &at, '"');
            continue;
        }
        const char* piece = item;
        while (true)
        {
            const char* end = strchr(piece, '\x95');
            size_t length = end ? (size_t)(end - piece) : strlen(piece);
            AppendPiece(piece, length, out, size, &at);
            if (!end)
                break;
            Append(out, size, &at, '\x95');
            piece = end + 1;
        }
    }
    if (out && size > 0)
        out[at < size ? at : size - 1] = 0;
    return at;
}

void qkSetCommandLineText(const char* text)
{
    free(g_text);
    g_text = text ? strdup(text) : nullptr;
}

void qkSetCommandLineArgs(int argc, const char* const* argv)
{
    size_t length = qkBuildCommandLineText(argc, argv, nullptr, 0);
    char* text = (char*)malloc(length + 1);
    if (!text)
        return;
    qkBuildCommandLineText(argc, argv, text, length + 1);
    free(g_text);
    g_text = text;
}

const char* qkGetCommandLineText()
{
    return g_text ? g_text : "";
}

int qkSplitCommandLine(const char* text, char** items, char* textArea)
{
    if (!text)
        return 0;
    int count = 0;
    int token = 0; // tokens seen, the program included
    const char* c = text;
    char* write = textArea;
    while (*c)
    {
        while (*c == ' ' || *c == '\t')
            ++c;
        if (!*c)
            break;
        bool keep = token > 0;
        if (keep && items)
            items[count] = write;
        bool quoted = false;
        while (*c && (quoted || (*c != ' ' && *c != '\t')))
        {
            if (*c == '"')
                quoted = !quoted;
            if (keep && write)
                *write++ = *c;
            ++c;
        }
        if (keep)
        {
            if (write)
                *write++ = 0;
            ++count;
        }
        ++token;
    }
    return count;
}

int qkParseCommandLine()
{
    if (g_block)
        return 1;
    const char* text = qkGetCommandLineText();
    int count = qkSplitCommandLine(text, nullptr, nullptr);
    size_t pointers = sizeof(char*) * (size_t)(count > 0 ? count : 1);
    g_block = (char*)malloc(pointers + strlen(text) + 1);
    if (!g_block)
        return 0;
    g_count = qkSplitCommandLine(text, (char**)g_block, g_block + pointers);
    return 1;
}

void qkGetCommandLine(int* count, char*** items)
{
    if (count)
        *count = g_block ? g_count : 0;
    if (items)
        *items = g_block ? (char**)g_block : nullptr;
}

void qkFreeCommandLine()
{
    free(g_block);
    g_block = nullptr;
    g_count = 0;
}
