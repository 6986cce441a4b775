// The text string overlays show for a markup variable that their own source does not answer.
#pragma once

#include <cstdint>

// The named-value registry's value of the variable (by name hash) as text, at most maxLength characters
// (and 512); null when the registry has no such variable.
const char16_t* NamedVariableText(uint32_t id, uint32_t maxLength);
// Installs it as every string overlay's fallback source.
void InstallGameTextVariables();
