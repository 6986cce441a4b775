// The text of a text id in the current language, for the mini-games.
#pragma once

#include <cstdint>
#include <string>

// Fills out and returns it.
std::u16string& LoadGameText(std::u16string& out, uint32_t textId);
