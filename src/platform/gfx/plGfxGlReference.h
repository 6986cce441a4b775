// The same small indexed draws issued straight to OpenGL, as the yardstick of the display layer's cost.
#pragma once

#include <cstdint>

// Works on the GL device's current context (open a display with the GL backend first) and draws
// into whatever framebuffer is bound. Begin builds its objects; Draw issues `count` indexed draws of
// one quad with a blend toggle between each and waits for them; End frees the objects and puts the
// device's program and vertex array back. False when no GL context is current.
bool plGfxGlReferenceBegin();
void plGfxGlReferenceDraw(uint32_t count);
void plGfxGlReferenceEnd();

// Text as a plain loop would draw it: one array of glyph vertices {x, y, z, ARGB colour, u, v} (24 bytes)
// per string, one draw each, sampling texture unit 0. Screen coordinates are divided by 128.
bool plGfxGlReferenceTextBegin();
void plGfxGlReferenceTextDraw(const void* vertices, uint32_t vertexCount);
void plGfxGlReferenceTextEnd();
