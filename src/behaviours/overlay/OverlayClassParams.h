// Overlay settings read from an overlay class by member name ("m_width"), each with the key of its name.
#pragma once

#include <cstdint>

class CFEntityClass;
class CFResource;

namespace tarsktech::overlay
{
// The class when it is the named overlay class or one of its children at the layout the engine has for it;
// otherwise null. A class stored with another layout is never read, so the behaviour's defaults stand.
CFEntityClass* OverlayClassOf(CFEntityClass* data, const char* className);
// A float parameter; false (out untouched) when the class has none of that name and kind.
bool OverlayClassFloat(CFEntityClass* data, const char* member, float* out);
// An integer of any width, an enum, a name hash or a flag word, widened; false as above.
bool OverlayClassUInt(CFEntityClass* data, const char* member, uint32_t* out);
// Red, green, blue, alpha (127 full).
bool OverlayClassColour(CFEntityClass* data, const char* member, uint8_t out[4]);
// A fixed text, cut to capacity - 1 characters and terminated.
bool OverlayClassString(CFEntityClass* data, const char* member, char* out, uint32_t capacity);
// The resource a resource parameter holds once the class has bound it; null otherwise.
CFResource* OverlayClassResource(CFEntityClass* data, const char* member);
} // namespace tarsktech::overlay
