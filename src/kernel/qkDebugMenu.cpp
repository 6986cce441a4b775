// Debug-variables menu: state, press store, value reads and writes, value texts and layout figures.
#include "kernel/qkDebugMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The single menu state, set up on first use by qkDebugMenuState.
DebugMenuState g_debugMenu;
bool g_debugMenuReady = false;
// Set by qkSetDebugMenuTextMeasure; it is used only while the state has a font.
int32_t (*g_measure)(Font*, const char*) = nullptr;
// Called once per qkDebugMenuUpdate while the menu is active.
void (*g_drawer)(DebugMenuState&) = nullptr;

// Built-in font widths of codes 27..126.
const uint8_t kGlyphWidths[100] = {
    3, 1, 1, 1, 1, 2, 2, 5, 7, 6,  8, 7, 2, 3, 3, 4, 6, 3, 3, 2,  5, 6, 4, 6, 6, 6, 6, 6, 6, 6,
    6, 2, 3, 5, 6, 5, 6, 11, 8, 6, 7, 7, 6, 6, 7, 7, 2, 5, 7, 6,  8, 7, 7, 7, 7, 7, 6, 6, 7, 8,
    12, 8, 8, 8, 3, 5, 3, 6, 7, 3, 6, 6, 6, 6, 6, 3, 6, 6, 2, 2,  6, 2, 8, 6, 6, 6, 6, 3, 5, 3,
    6, 6, 8, 5, 6, 5, 4, 2, 4, 7,
};

void InitState(DebugMenuState& s)
{
    // Everything is zeroed, both scroll-back fields are set to 1, and the slider list is made
    // circular. An empty list is a head whose next points at itself.
    memset(&s, 0, sizeof s);
    s.scrollBackX = 1;
    s.scrollBackY = 1;
    s.sliders.next = &s.sliders;
}

// Truncation toward zero to 64 bits; values beyond the range (and NaN) give 0.
int64_t Truncate(float value)
{
    // The bounds lie just inside ±2^63, so the conversion stays defined, and the negated compare
    // sends NaN to 0 as well. 1e19f gives 0 and -3.7f gives -3.
    if (!(value > -9.2233715e18f && value < 9.2233715e18f))
        return 0;
    return int64_t(value);
}

uint32_t KindWidth(uint32_t kind)
{
    switch (kind) {
    case DEBUG_VALUE_FLOAT:
    case DEBUG_VALUE_U32:
    case DEBUG_VALUE_I32:
        return 4;
    case DEBUG_VALUE_U16:
    case DEBUG_VALUE_I16:
        return 2;
    default:
        // Other kinds up to DEBUG_VALUE_COLOUR_A are one byte wide. Kinds past it have width 0.
        return kind <= DEBUG_VALUE_COLOUR_A ? 1 : 0;
    }
}

// The value as a float; kind 1 unsigned or signed as asked.
float ReadValue(const DebugSlider* s, bool u32Signed)
{
    const void* p = s->value;
    if (!p)
        return 0.0f;
    switch (s->kind) {
    case DEBUG_VALUE_FLOAT: {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    case DEBUG_VALUE_U32: {
        uint32_t v;
        memcpy(&v, p, 4);
        // With u32Signed, 0xFFFFFFFF reads as -1 rather than about 4.29e9.
        return u32Signed ? float(int32_t(v)) : float(v);
    }
    case DEBUG_VALUE_I32: {
        int32_t v;
        memcpy(&v, p, 4);
        return float(v);
    }
    case DEBUG_VALUE_U16: {
        uint16_t v;
        memcpy(&v, p, 2);
        return float(v);
    }
    case DEBUG_VALUE_I16: {
        int16_t v;
        memcpy(&v, p, 2);
        return float(v);
    }
    case DEBUG_VALUE_I8:
        return float(*static_cast<const int8_t*>(p));
    default:
        // The byte kinds other than I8 read as unsigned 0..255; unknown kinds read 0.
        return s->kind <= DEBUG_VALUE_COLOUR_A ? float(*static_cast<const uint8_t*>(p)) : 0.0f;
    }
}

float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

} // namespace

DebugMenuState& qkDebugMenuState()
{
    // Whichever menu function runs first initialises the state.
    if (!g_debugMenuReady) {
        InitState(g_debugMenu);
        g_debugMenuReady = true;
    }
    return g_debugMenu;
}

void qkDebugMenuResetState()
{
    InitState(g_debugMenu);
    g_debugMenuReady = true;
}

void qkDebugMenuPress(int32_t x, int32_t y)
{
    DebugMenuState& s = qkDebugMenuState();
    s.pressX = x;
    s.pressY = y;
    s.pressed = 1;
    s.hovered = nullptr;
}

void qkSetDebugMenuDrawer(void (*draw)(DebugMenuState& state))
{
    g_drawer = draw;
}

void qkDebugMenuUpdate()
{
    DebugMenuState& s = qkDebugMenuState();
    // While the menu is disabled, suspended or has no root, nothing is drawn and a pending press
    // is kept.
    if (!(s.flags & DEBUG_MENU_ENABLED) || (s.flags & DEBUG_MENU_SUSPENDED) || !s.root)
        return;
    if (g_drawer)
        g_drawer(s);
    // The frame that saw a press has used it; keeping it would act on it again every frame.
    s.pressed = 0;
}

int qmIsNaN(float x)
{
    // NaN is the only value that compares unequal to itself.
    return x != x ? 1 : 0;
}

int qmIsInfinite(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, 4);
    // These are the IEEE single-precision bit patterns of +infinity and -infinity.
    return bits == 0x7F800000u || bits == 0xFF800000u ? 1 : 0;
}

void qkDebugMenuSetValue(DebugSlider* s, float value)
{
    if (!s || !s->value)
        return;
    uint32_t width = KindWidth(s->kind);
    DebugValueChange change = {};
    // Only the variable's own bytes are read: a narrow variable may end its allocation.
    if (s->changeCallback)
        memcpy(change.oldValue, s->value, width);
    // Integer kinds store the value truncated toward zero and then wrapped to their width. 300.7
    // in a U16 is 300, 70000 becomes 4464, and -1 in a U32 becomes 0xFFFFFFFF.
    int64_t whole = Truncate(value);
    switch (s->kind) {
    case DEBUG_VALUE_FLOAT:
        memcpy(s->value, &value, 4);
        break;
    case DEBUG_VALUE_U32:
    case DEBUG_VALUE_I32: {
        uint32_t v = uint32_t(uint64_t(whole));
        memcpy(s->value, &v, 4);
        break;
    }
    case DEBUG_VALUE_U16:
    case DEBUG_VALUE_I16: {
        uint16_t v = uint16_t(uint64_t(whole));
        memcpy(s->value, &v, 2);
        break;
    }
    default:
        // Kinds past DEBUG_VALUE_COLOUR_A are left untouched, and no callback runs for them.
        if (s->kind > DEBUG_VALUE_COLOUR_A)
            return;
        *static_cast<uint8_t*>(s->value) = uint8_t(uint64_t(whole));
        break;
    }
    // The callback runs after the write, with the old and new bytes of the variable's width, its
    // id and its callback value.
    if (s->changeCallback) {
        change.kind = s->kind;
        change.id = s->id;
        memcpy(change.newValue, s->value, width);
        change.callbackValue = s->callbackValue;
        change.value = s->value;
        s->changeCallback(&change);
    }
}

float qkDebugMenuGetFraction(const DebugSlider* s)
{
    if (!s)
        return 0.0f;
    float v = ReadValue(s, false);
    // This is the position within minimum..maximum, not clamped. A value of 25 in 0..100 gives
    // 0.25, or 0.5 under the square law, the inverse of the squaring in qkDebugMenuDrag.
    float f = (v - s->minimum) / (s->maximum - s->minimum);
    if (s->flags & DEBUG_SLIDER_SQUARE_LAW)
        f = std::sqrt(f);
    return f;
}

DebugMenuItem* qkDebugMenuFindItem(DebugMenu* menu, int32_t id, int32_t recursive)
{
    if (!menu || menu->count <= 0 || !menu->items)
        return nullptr;
    // This level is searched fully before any submenu, so a match in the menu itself wins.
    for (int32_t i = 0; i < menu->count; ++i)
        if (menu->items[i].id == id)
            return &menu->items[i];
    // Only bit 0 of recursive enables the descent, and the flag is passed on unchanged.
    if (recursive & 1)
        for (int32_t i = 0; i < menu->count; ++i)
            if (DebugMenuItem* hit = qkDebugMenuFindItem(menu->items[i].submenu, id, recursive))
                return hit;
    return nullptr;
}

int32_t qkDebugMenuBuiltinTextWidth(const char* text)
{
    if (!text)
        return 0;
    int32_t width = 0;
    for (; *text; ++text) {
        // As a signed char, bytes above 127 fall outside 27..126 and add no width.
        int c = static_cast<signed char>(*text);
        if (c >= 27 && c <= 126)
            width += kGlyphWidths[c - 27];
    }
    return width;
}

void qkSetDebugMenuTextMeasure(int32_t (*measure)(Font* font, const char* text))
{
    g_measure = measure;
}

int32_t qkDebugMenuTextWidth(const char* text)
{
    if (!text || !*text)
        return 0;
    DebugMenuState& s = qkDebugMenuState();
    // Without a font or a measurer, the built-in widths are used.
    if (s.font && g_measure)
        return g_measure(s.font, text);
    return qkDebugMenuBuiltinTextWidth(text);
}

void qkDebugMenuShowValue(DebugSlider* s)
{
    DebugMenuState& state = qkDebugMenuState();
    if (!s || !state.root)
        return;
    // The item is found by the slider's id, submenus included.
    DebugMenuItem* item = qkDebugMenuFindItem(state.root, int32_t(s->id), 1);
    if (!item)
        return;
    // The label is cut to 59 characters, and the value text replaces everything from its last ':'
    // or is appended. The label part is kept to at most 24 characters, so at least 36 bytes stay
    // free: Speed:3.00 becomes Speed:4.50.
    item->text[59] = 0;
    char* colon = strrchr(item->text, ':');
    size_t at = colon ? size_t(colon - item->text) : strlen(item->text);
    if (at > 24)
        at = 24;
    char* out = item->text + at;
    size_t room = 60 - at;
    if (s->kind == DEBUG_VALUE_FLOAT) {
        float v = ReadValue(s, true);
        // NaN, the infinities and ±FLT_MAX get fixed texts; any other float shows two decimals.
        if (qmIsNaN(v))
            snprintf(out, room, ":NaN");
        else if (qmIsInfinite(v))
            snprintf(out, room, ":Infinity");
        else if (v == 3.4028235e38f)
            snprintf(out, room, ":FLT_MAX");
        else if (v == -3.4028235e38f)
            snprintf(out, room, ":-FLT_MAX");
        else
            snprintf(out, room, ":%.2f", double(v));
    } else if (s->kind <= DEBUG_VALUE_I8) {
        // Integer kinds up to DEBUG_VALUE_I8 show either the clamped fraction of the range to
        // three significant digits or the truncated value. With the fraction flag, 50 in 0..200
        // shows :0.25.
        float v = ReadValue(s, true);
        if ((s->flags & DEBUG_SLIDER_FRACTION) && s->minimum < s->maximum)
            snprintf(out, room, ":%.3g", double(Clamp01((v - s->minimum) / (s->maximum - s->minimum))));
        else
            snprintf(out, room, ":%i", int(Truncate(v)));
    } else if (s->kind <= DEBUG_VALUE_COLOUR_A && s->value) {
        // Colour kinds show the four bytes of the 4-byte-aligned word that holds the value.
        auto* word = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(s->value) & ~uintptr_t(3));
        snprintf(out, room, ":%d,%d,%d,%d", word[0], word[1], word[2], word[3]);
    } else {
        return;
    }
    // The text changed, so its stored width is measured again.
    item->width = uint16_t(qkDebugMenuTextWidth(item->text));
}

void qkDebugMenuSliderText(const DebugSlider* s, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!s)
        return;
    char text[512];
    float v = ReadValue(s, true);
    // Clamping makes out-of-range values show as 0 or 1 in fraction form.
    float fraction = Clamp01((v - s->minimum) / (s->maximum - s->minimum));
    if (s->kind != DEBUG_VALUE_FLOAT) {
        if ((s->flags & DEBUG_SLIDER_FRACTION) && s->minimum != s->maximum)
            snprintf(text, sizeof text, "%.3g", double(fraction));
        else
            snprintf(text, sizeof text, "%i", int(Truncate(v)));
    } else {
        // One more decimal is added for each multiplication by ten while the magnitude stays below
        // 10, up to 6. So 12 gives %.1f, 5 gives %.2f, and 0.05 gives %.4f.
        int n = 1;
        if (v != 0.0f) {
            float t = v;
            while (t > -10.0f && t < 10.0f && n < 6) {
                t = t * 10.0f;
                ++n;
            }
        }
        char format[16]; // room for any int the compiler cannot rule out
        snprintf(format, sizeof format, "%%.%df", n);
        // The square-root display keeps the sign: -4 shows as -2.00.
        if ((s->flags & DEBUG_SLIDER_SQRT) && s->minimum < s->maximum)
            snprintf(text, sizeof text, format, double((v < 0.0f ? -1.0f : 1.0f) * std::sqrt(std::fabs(v))));
        else if (s->flags & DEBUG_SLIDER_DEGREES)
            snprintf(text, sizeof text, format, double(v * 57.29578f));
        else if ((s->flags & DEBUG_SLIDER_FRACTION) && s->minimum != s->maximum)
            snprintf(text, sizeof text, "%.3g", double(fraction));
        else
            snprintf(text, sizeof text, format, double(v));
    }
    text[59] = 0; // the window shows at most 59 characters
    snprintf(out, size, "%s", text);
}

int32_t qkDebugMenuDrag(DebugSlider* s, int32_t pressX, int32_t t0)
{
    if (!s || s->trackLength <= 0)
        return pressX;
    int32_t t1 = t0 + s->trackLength;
    // The press is clamped to the track, so a press left of t0 sets the minimum.
    int32_t px = pressX < t0 ? t0 : (pressX > t1 ? t1 : pressX);
    // A 100-pixel track at t0 40 pressed at 90 gives 0.5, or 0.25 with the square law. The value
    // is then minimum plus that share of the range.
    float f = float(px - t0) / float(s->trackLength);
    if (s->flags & DEBUG_SLIDER_SQUARE_LAW)
        f = f * f;
    qkDebugMenuSetValue(s, s->minimum + f * (s->maximum - s->minimum));
    // The hover target is dropped and the label rewritten, so the new value shows at once.
    qkDebugMenuState().hovered = nullptr;
    qkDebugMenuShowValue(s);
    return px;
}

int32_t qkDebugMenuTicks(int32_t ticks, int32_t t0, int32_t trackLength, int32_t* out, int32_t capacity)
{
    // At least 2 ticks, but never closer than 5 pixels apart: a 40-pixel track allows at most 8. A
    // track shorter than 10 gets fewer than 2.
    int32_t n = ticks < 2 ? 2 : ticks;
    if (n > trackLength / 5)
        n = trackLength / 5;
    float step = float(trackLength) / float(n);
    float t1 = float(t0 + trackLength);
    float p = float(t0);
    int32_t written = 0;
    // With 3 ticks on a 100-pixel track from 10, the step is 33.33 and the marks are 10, 43, 76
    // and then 110.
    for (int32_t i = 0; i < n; ++i) {
        if (written < capacity)
            out[written++] = int32_t(p);
        // Each position is capped at the track end, so rounding never steps past it.
        p = p + step < t1 ? p + step : t1;
    }
    // The end mark is written on its own, giving n + 1 marks when capacity allows.
    if (written < capacity)
        out[written++] = t0 + trackLength;
    return written;
}

void qkDebugMenuPanelCorners(int32_t red, int32_t green, int32_t blue, int32_t shaded, int32_t out[4][3])
{
    // These are per-corner offsets for the flat and the shaded look. Each channel is clamped to
    // 0..127, so a shaded red of 20 gives 0 at corner 2.
    static const int32_t kDeltas[2][4] = {{15, 0, -15, 0}, {5, 5, -25, -25}};
    const int32_t colour[3] = {red, green, blue};
    for (int corner = 0; corner < 4; ++corner)
        for (int c = 0; c < 3; ++c) {
            int32_t v = colour[c] + kDeltas[shaded ? 1 : 0][corner];
            out[corner][c] = v < 0 ? 0 : (v > 127 ? 127 : v);
        }
}

void qkDebugMenuShiftColour(int32_t red, int32_t green, int32_t blue, int32_t* outRed, int32_t* outGreen,
                            int32_t* outBlue, int32_t delta)
{
    // Each channel is clamped to 0..255: 250 + 10 gives 255.
    auto shift = [delta](int32_t v) { v += delta; return v < 0 ? 0 : (v > 255 ? 255 : v); };
    *outRed = shift(red);
    *outGreen = shift(green);
    *outBlue = shift(blue);
}

void qkDebugMenuFrameStrips(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[2][4][2])
{
    // The first strip runs up the left side and along the top, the second down the right side and
    // along the bottom. The corners are cut by 2 to 3 pixels.
    const int32_t points[2][4][2] = {
        {{x, y + h - 3}, {x, y + 2}, {x + 2, y}, {x + w - 3, y}},
        {{x + w - 1, y + 2}, {x + w - 1, y + h - 3}, {x + w - 3, y + h - 1}, {x + 2, y + h - 1}},
    };
    memcpy(out, points, sizeof points);
}
