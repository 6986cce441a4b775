// Debug-variables menu: the process-wide state, the press store, the value operations and texts.
// The per-frame drawing (qkDebugMenuUpdate) lives with the display layer. Main thread only.
#pragma once

#include <cstdint>

struct Font;
struct TextureHandle;
struct DebugMenu;

struct DebugMenuItem
{
    char text[60];
    DebugMenu* submenu;
    int32_t id;
    int16_t x, y;
    uint16_t flags; // 0x1 heading, 0x2 disabled, 0x4 checked, 0x8 hidden, 0x10 bracketed
    uint16_t width;
};

struct DebugMenu
{
    uint8_t flags; // 0x1 root drawn as a list, 0x4 active
    int32_t count;
    DebugMenuItem* items;
    int32_t selected;
    int32_t first;
    int32_t end;
};

struct DebugValueChange
{
    uint32_t kind;
    uint32_t id;
    uint8_t oldValue[4];
    uint8_t newValue[4];
    uint32_t callbackValue;
    void* value;
};

struct DebugSlider
{
    void* value;
    float minimum, maximum;
    int32_t ticks;
    int32_t xOffset, yOffset;
    int32_t trackLength;
    char title[60];
    char description[128];
    uint32_t visible;
    uint32_t kind;
    uint8_t flags;
    uint32_t id;
    void (*changeCallback)(DebugValueChange* change);
    uint32_t callbackValue;
    DebugSlider* next;
};

// Value kinds.
enum : uint32_t
{
    DEBUG_VALUE_FLOAT = 0,
    DEBUG_VALUE_U32 = 1,
    DEBUG_VALUE_I32 = 2,
    DEBUG_VALUE_U16 = 3,
    DEBUG_VALUE_I16 = 4,
    DEBUG_VALUE_U8 = 5,
    DEBUG_VALUE_I8 = 6,
    DEBUG_VALUE_COLOUR_R = 7, // 7..10: one byte of a 4-byte colour
    DEBUG_VALUE_COLOUR_A = 10,
};

// Slider flags.
enum : uint8_t
{
    DEBUG_SLIDER_FRACTION = 0x1,
    DEBUG_SLIDER_SQRT = 0x2,
    DEBUG_SLIDER_DEGREES = 0x4,
    DEBUG_SLIDER_SQUARE_LAW = 0x8,
};

// State flags.
enum : uint32_t
{
    DEBUG_MENU_SUSPENDED = 0x2,
    DEBUG_MENU_ENABLED = 0x4,
    DEBUG_MENU_PATH_HEADER = 0x8,
};

struct DebugMenuState
{
    uint32_t flags;
    DebugMenu* root;
    DebugMenu* pinned;
    Font* font;
    TextureHandle* marks[4];
    DebugSlider sliders; // sentinel of the circular slider list
    DebugSlider* focused;
    int32_t originX, originY;
    int32_t panelAlpha;
    int32_t textColour[3];
    int32_t glyphBackground[3];
    int32_t disabledColour[3];
    int32_t transparent;
    int32_t normalColour[3];
    int32_t panelColour[3];
    int32_t selectedColour[3];
    int32_t highlightColour[3];
    int32_t pressX, pressY;
    int32_t pressed;
    DebugMenuItem* hovered;
    int32_t scrollX, scrollY;
    int32_t scrollBackX, scrollBackY;
    int32_t setUpCount;
    uint32_t savedProjection, savedDepthTest, savedBlend, savedBlendMode, savedFilter;
    int32_t sceneBegun;
    char path[128];
};

// The one state (tests switch the menu on through it). Starts with everything zero, the scroll-back
// flags 1 and an empty slider list.
DebugMenuState& qkDebugMenuState();
// Back to the initial state.
void qkDebugMenuResetState();

// Called by the window procedure on left-button presses and drags (client coordinates).
void qkDebugMenuPress(int32_t x, int32_t y);
// Per frame, inside the scene: returns at once unless enabled, not suspended and with a root.
void qkDebugMenuUpdate();

void qkDebugMenuSetValue(DebugSlider* slider, float value);
float qkDebugMenuGetFraction(const DebugSlider* slider);
void qkDebugMenuShowValue(DebugSlider* slider);
DebugMenuItem* qkDebugMenuFindItem(DebugMenu* menu, int32_t id, int32_t recursive);
int qmIsNaN(float x);
int qmIsInfinite(float x);

// Width of a text in the built-in 12-row font (codes 27..126; others count 0).
int32_t qkDebugMenuBuiltinTextWidth(const char* text);
// The value read-out of a slider window (at most 59 characters).
void qkDebugMenuSliderText(const DebugSlider* slider, char* out, uint32_t size);
// A drag at screen x on a track from t0 of the slider's length: sets the value; answers the clamped x.
int32_t qkDebugMenuDrag(DebugSlider* slider, int32_t pressX, int32_t t0);
// Tick positions of a slider track from t0: n ticks, then the end tick; answers the count written.
int32_t qkDebugMenuTicks(int32_t ticks, int32_t t0, int32_t trackLength, int32_t* out, int32_t capacity);
// Panel corner colours (top-left, bottom-left, bottom-right, top-right), channels clamped to 0..127.
void qkDebugMenuPanelCorners(int32_t red, int32_t green, int32_t blue, int32_t shaded, int32_t out[4][3]);
// The two line strips of a bevelled frame: strip 0 (left and top) and strip 1 (right and bottom), four
// points each; a raised frame draws strip 0 light and strip 1 dark, a sunken one the other way round.
void qkDebugMenuFrameStrips(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[2][4][2]);
void qkDebugMenuShiftColour(int32_t red, int32_t green, int32_t blue, int32_t* outRed, int32_t* outGreen,
                            int32_t* outBlue, int32_t delta);

// The text width measure: the built-in font unless the display installs a font measure.
void qkSetDebugMenuTextMeasure(int32_t (*measure)(Font* font, const char* text));
int32_t qkDebugMenuTextWidth(const char* text);
// The display layer's drawing of a switched-on menu (installed at display start-up).
void qkSetDebugMenuDrawer(void (*draw)(DebugMenuState& state));
