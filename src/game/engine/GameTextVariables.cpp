/*
 * Turns a named-value registry entry, found by name hash, into UTF-16 text for string overlays
 * whose own source does not answer a markup variable. InstallGameTextVariables registers
 * FromRegistry as the overlays' global fallback, and FromRegistry forwards to NamedVariableText.
 * That function formats the value as ASCII, then widens it into one shared buffer that each call
 * overwrites.
 */
#include "game/engine/GameTextVariables.h"

#include <cstdio>
#include <cstring>

#include "app/NamedTimerRegistry.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"

namespace
{
constexpr uint32_t kMaxText = 512;

// One layout at a time asks, on the main thread: the text lives until the next question.
char16_t g_text[kMaxText + 1];

const char16_t* FromRegistry(tarsktech::overlay::BehaviourStringOverlay*, uint32_t id, uint32_t maxLength,
                             const char16_t*, uint32_t, void*)
{
    return NamedVariableText(id, maxLength);
}
} // namespace

const char16_t* NamedVariableText(uint32_t id, uint32_t maxLength)
{
    const NamedTimerRegistry* registry = GetNamedTimerRegistry();
    NamedVariable v{};
    v.nameHash = id;
    if (!registry || !registry->Find(&v))
        return nullptr;
    char ascii[64];
    const int32_t index = v.currentIndex;
    if (v.kind == NAMED_VAR_FLOAT || v.kind == NAMED_VAR_FLOAT_RECORD)
    {
        float value = 0.0f;
        // Float kinds read element index with a stride of 4 bytes for NAMED_VAR_FLOAT and 8 for
        // the record kind, taking the first four bytes; a null value or an index outside
        // 0..count-1 leaves 0, printed as "0".
        if (v.value && index >= 0 && index < v.count)
            std::memcpy(&value, static_cast<const uint8_t*>(v.value) + index * (v.kind == NAMED_VAR_FLOAT ? 4 : 8),
                        sizeof value);
        snprintf(ascii, sizeof ascii, "%g", double(value));
    }
    else
        snprintf(ascii, sizeof ascii, "%d", int(NamedVariableReadInt(&v, -1)));
    // The copy stops at the smaller of maxLength and 512, so maxLength 3 turns 1234 into "123";
    // g_text has one slot past 512 for the terminator.
    const uint32_t limit = maxLength < kMaxText ? maxLength : kMaxText;
    uint32_t n = 0;
    for (; ascii[n] && n < limit; ++n)
        g_text[n] = char16_t(ascii[n]);
    g_text[n] = 0;
    return g_text;
}

void InstallGameTextVariables()
{
    tarsktech::overlay::SetGlobalTextVariableSource(FromRegistry, nullptr);
}
