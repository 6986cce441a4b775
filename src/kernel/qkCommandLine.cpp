// Command-line text and its tokenizer.
#include "kernel/qkCommandLine.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A heap copy of the command-line text, or null until one is set.
char* g_text = nullptr;
char* g_block = nullptr; // item pointers followed by the item texts
// The number of item pointers at the start of g_block.
int g_count = 0;
char* g_args = nullptr; // the kept argv items, each terminated, one after the other
// The sum over kept items of each length plus its terminator.
size_t g_argsSize = 0;
int g_argCount = 0;

// Length of the valid UTF-8 sequence at text[0, length), 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* c, size_t length)
{
    // The second-byte ranges reject overlong forms and code points above U+10FFFF as well as
    // surrogates. For example, 0xE0 0x9F is refused because 0x9F is below 0xA0.
    size_t need;
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes C0, C1 and F5..FF, and stray continuation bytes, fall to the else and give 0.
    if (c[0] >= 0xC2 && c[0] <= 0xDF)
        need = 2;
    else if (c[0] >= 0xE0 && c[0] <= 0xEF)
    {
        need = 3;
        if (c[0] == 0xE0)
            low = 0xA0;
        else if (c[0] == 0xED)
            high = 0x9F; // no surrogates
    }
    else if (c[0] >= 0xF0 && c[0] <= 0xF4)
    {
        need = 4;
        if (c[0] == 0xF0)
            low = 0x90;
        else if (c[0] == 0xF4)
            high = 0x8F;
    }
    else
        return 0;
    // need is at least 2, so length < need also keeps a last lone byte from reading c[1].
    if (length < need || c[1] < low || c[1] > high)
        return 0;
    for (size_t i = 2; i < need; ++i)
        if ((c[i] & 0xC0) != 0x80)
            return 0;
    return need;
}

void Append(char* out, size_t size, size_t* at, char c)
{
    // A character is stored only while room remains for the terminator, but it is always counted.
    // So a null out with size 0 measures the full length.
    if (*at + 1 < size)
        out[*at] = c;
    ++*at;
}
} // namespace

size_t qkFindItemSeparator(const char* text, size_t length, size_t* separatorLength)
{
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
    {
        // ASCII bytes are never separators.
        if (c[i] < 0x80)
        {
            ++i;
            continue;
        }
        // A valid sequence is skipped whole, so a 0x95 inside valid UTF-8 is passed over as text.
        size_t sequence = Utf8SequenceLength(c + i, length - i);
        if (sequence == 3 && c[i] == 0xE2 && c[i + 1] == 0x80 && c[i + 2] == 0xA2)
        {
            *separatorLength = 3;
            return i;
        }
        // Reaching a 0x95 here means it does not continue a valid sequence. Any other invalid byte
        // just advances by one.
        if (sequence == 0 && c[i] == 0x95)
        {
            *separatorLength = 1;
            return i;
        }
        i += sequence ? sequence : 1;
    }
    *separatorLength = 0;
    return length;
}

// One separated piece: a piece holding a blank has its value (or, without "=", itself)
// in double quotes, so the key stays readable and the value becomes one item again.
static void AppendPiece(const char* piece, size_t length, char* out, size_t size, size_t* at)
{
    // Only the first '=' matters; a blank or tab anywhere in the piece makes it quoted.
    bool blank = false;
    const char* equals = nullptr;
    for (size_t i = 0; i < length; ++i)
    {
        blank = blank || piece[i] == ' ' || piece[i] == '\t';
        if (!equals && piece[i] == '=')
            equals = piece + i;
    }
    // The opening quote goes after the first '=' when there is one, otherwise at 0. Without a
    // blank it goes at length + 1, which is never reached. For example, path=a b becomes path="a
    // b".
    size_t quoteAt = blank ? (equals ? (size_t)(equals - piece) + 1 : 0) : length + 1;
    for (size_t i = 0; i < length; ++i)
    {
        if (i == quoteAt)
            Append(out, size, at, '"');
        Append(out, size, at, piece[i]);
    }
    // When '=' is the last character, the loop never reaches quoteAt. The quote is opened here, so
    // a b= becomes a b="".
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
        // An empty item is written as two quotes so that splitting still sees it as one token.
        if (item[0] == 0)
        {
            Append(out, size, &at, '"');
            Append(out, size, &at, '"');
            continue;
        }
        const char* piece = item;
        size_t left = strlen(item);
        while (true)
        {
            size_t separator = 0;
            size_t length = qkFindItemSeparator(piece, left, &separator);
            AppendPiece(piece, length, out, size, &at);
            if (!separator)
                break;
            // The separator bytes are copied unchanged between the pieces.
            for (size_t k = 0; k < separator; ++k)
                Append(out, size, &at, piece[length + k]);
            piece += length + separator;
            left -= length + separator;
        }
    }
    // The terminator goes at the end of the text, or at the last byte when the text was cut short.
    if (out && size > 0)
        out[at < size ? at : size - 1] = 0;
    return at;
}

static void ForgetArgs()
{
    free(g_args);
    g_args = nullptr;
    g_argsSize = 0;
    g_argCount = 0;
}

void qkSetCommandLineText(const char* text)
{
    // The kept argv items are dropped, so qkParseCommandLine splits this text instead.
    ForgetArgs();
    free(g_text);
    g_text = text ? strdup(text) : nullptr;
}

void qkSetCommandLineArgs(int argc, const char* const* argv)
{
    // The first pass, with no buffer, only measures. The second writes length + 1 bytes,
    // terminator included.
    size_t length = qkBuildCommandLineText(argc, argv, nullptr, 0);
    char* text = (char*)malloc(length + 1);
    // If the allocation fails, the previous text and argv stay as they were.
    if (!text)
        return;
    qkBuildCommandLineText(argc, argv, text, length + 1);
    free(g_text);
    g_text = text;
    // The items themselves: quotes and blanks inside an argument never split it or join it to the next.
    ForgetArgs();
    size_t bytes = 0;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && argv[i][0])
            bytes += strlen(argv[i]) + 1;
    // Even with no non-empty argument, one byte is allocated. A non-null g_args is what tells
    // qkParseCommandLine that argv was given.
    g_args = (char*)malloc(bytes ? bytes : 1);
    if (!g_args)
        return;
    // Items are stored back to back, each with its terminator, so they can be found again by
    // strlen.
    char* write = g_args;
    for (int i = 1; i < argc; ++i)
    {
        if (!argv[i] || !argv[i][0])
            continue; // an empty argument is no option
        size_t itemLength = strlen(argv[i]) + 1;
        memcpy(write, argv[i], itemLength);
        write += itemLength;
        ++g_argCount;
    }
    g_argsSize = bytes;
}

const char* qkGetCommandLineText()
{
    // Never null: an unset text reads as empty and splits into 0 items.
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
    // The program token is scanned like any other, quotes included, but it is neither stored nor
    // counted.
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
        // A blank ends the item only outside quotes, and an unmatched quote runs to the end of the
        // text. So prog a "b c"d gives the items a and "b c"d.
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
            // In the counting pass write is null and nothing is stored.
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
    // Once built, the block stays until qkFreeCommandLine. Text or argv set later is only seen
    // after that.
    if (g_block)
        return 1;
    if (g_args)
    {
        // At least one pointer slot is reserved, and one extra byte is added, so the block has a
        // size even with no items.
        size_t pointers = sizeof(char*) * (size_t)(g_argCount > 0 ? g_argCount : 1);
        g_block = (char*)malloc(pointers + g_argsSize + 1);
        if (!g_block)
            return 0;
        char** items = (char**)g_block;
        char* texts = g_block + pointers;
        memcpy(texts, g_args, g_argsSize);
        // The pointers are rebuilt by walking the copied texts, each ending at its terminator.
        for (int i = 0; i < g_argCount; ++i)
        {
            items[i] = texts;
            texts += strlen(texts) + 1;
        }
        g_count = g_argCount;
        return 1;
    }
    const char* text = qkGetCommandLineText();
    // The first pass counts items to size the pointer area. The second fills the pointers and
    // copies the texts after them. strlen(text) + 1 bytes are enough, because the skipped blanks
    // and the program are not copied.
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
    // Before a successful parse, or after a free, the count is 0 and the items are null.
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
