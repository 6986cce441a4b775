// The debug menu's built-in 12-row pixel font and its four marks.
#include "display/qdDebugMenuDraw.h"

#include "kernel/qkDebugMenu.h"

namespace
{
// Rows of the marks, leftmost pixel in bit 7.
const uint8_t kMarks[4][12] = {
    {0x00, 0x00, 0x00, 0x10, 0x18, 0x1C, 0x1E, 0x1C, 0x18, 0x10, 0x00, 0x00}, // submenu arrow
    {0x00, 0x00, 0x00, 0x02, 0x06, 0x8E, 0xDC, 0xF8, 0x70, 0x20, 0x00, 0x00}, // tick
    {0x00, 0x00, 0x08, 0x1C, 0x3E, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // scroll up
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x3E, 0x1C, 0x08, 0x00, 0x00, 0x00}, // scroll down, knob
};

const char* const kZero[12] = {"000000", "001110", "010001", "010001", "010001", "010001",
                               "010001", "010001", "010001", "001110", "000000", "000000"};

bool IsDescender(int c)
{
    return c == 'g' || c == 'j' || c == 'p' || c == 'q' || c == 'y';
}

bool IsAscender(int c)
{
    return c == 'b' || c == 'd' || c == 'f' || c == 'h' || c == 'k' || c == 'l' || c == 't' || c == 'i';
}

// Rows a glyph's body takes: capitals and digits 1..9, small letters 4..9 (ascenders from 1,
// descenders to 11); punctuation by its place on the line.
void BodyRows(int c, int* top, int* bottom)
{
    *top = 1, *bottom = 9;
    if (c >= 'a' && c <= 'z')
    {
        *top = IsAscender(c) ? 1 : 4;
        *bottom = IsDescender(c) ? 11 : 9;
    }
    else if (c == '.' || c == ',')
        *top = 8, *bottom = c == ',' ? 10 : 9;
    else if (c == '-' || c == '~')
        *top = *bottom = 5;
    else if (c == '_')
        *top = *bottom = 10;
    else if (c == '=')
        *top = 4, *bottom = 6;
    else if (c == '\'' || c == '"' || c == '`' || c == '^')
        *top = 1, *bottom = 3;
}
} // namespace

int32_t qdDebugMenuGlyphWidth(int32_t code)
{
    if (code < 27 || code > 126)
        return 0;
    const char text[2] = {char(code), 0};
    return qkDebugMenuBuiltinTextWidth(text);
}

int32_t qdDebugMenuGlyphPixel(int32_t code, int32_t row, int32_t column)
{
    const int32_t width = qdDebugMenuGlyphWidth(code);
    if (row < 0 || row > 11 || column < 0 || column >= width)
        return 0;
    if (code == 27) // a hollow box
        return row == 0 || row == 11 || column == 0 || column == width - 1;
    if (code <= 32)
        return 0;
    if (code == '0')
        return kZero[row][column] == '1';
    // Other glyphs are plain outlines of their body, one column apart from the next glyph.
    int top, bottom;
    BodyRows(code, &top, &bottom);
    if (row < top || row > bottom)
        return 0;
    const int32_t right = width > 2 ? width - 2 : 0;
    if (column > right)
        return 0;
    if (right == 0 || top == bottom)
        return 1;
    return row == top || row == bottom || column == 0 || column == right ||
           (row == (top + bottom) / 2 && code >= 'A' && code <= 'Z' && (code & 1));
}

int32_t qdDebugMenuMarkPixel(int32_t mark, int32_t row, int32_t column)
{
    if (mark < 0 || mark > 3 || row < 0 || row > 11 || column < 0 || column > 7)
        return 0;
    return (kMarks[mark][row] >> (7 - column)) & 1;
}
