// The display side of the debug-variables menu: the 2D drawing states set up around a switched-on menu.
#pragma once

// Installs the menu's frame drawer with the kernel (display start-up or tests).
void qdInstallDebugMenuDrawer();
void qkDebugMenuBegin2D();
void qkDebugMenuEnd2D();

#include <cstdint>

struct DebugMenu;
struct DebugSlider;

// Drawing in screen pixels (x right, y down from the top-left); colours are engine channels.
void qkDebugMenuDrawText(int32_t x, int32_t y, const char* text);
void qkDebugMenuDrawMark(int32_t mark, int32_t x, int32_t y);
void qkDebugMenuDrawPanel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t red, int32_t green,
                          int32_t blue, int32_t shaded);
void qkDebugMenuDrawFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sunken, int32_t red,
                          int32_t green, int32_t blue);
void qkDebugMenuDrawGroove(int32_t x, int32_t y, int32_t w, int32_t red, int32_t green, int32_t blue);
void qkDebugMenuDrawList(DebugMenu* menu, int32_t x, int32_t y, int32_t topLevel);
void qkDebugMenuDrawBar(DebugMenu* menu);
void qkDebugMenuDrawSlider(DebugSlider* slider);

// The built-in font: a glyph's width (codes 27..126, else 0) and whether a pixel is lit; marks 0..3 are 8
// x 12.
int32_t qdDebugMenuGlyphWidth(int32_t code);
int32_t qdDebugMenuGlyphPixel(int32_t code, int32_t row, int32_t column);
int32_t qdDebugMenuMarkPixel(int32_t mark, int32_t row, int32_t column);
