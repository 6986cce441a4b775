// Game text look-up.
#include "game/data/LoadGameText.h"

#include "game/data/GameTextTables.h"

std::u16string& LoadGameText(std::u16string& out, uint32_t textId)
{
    // The text comes from the tables' current language, set by their latest Load.
    out = GameTextTables::Instance()->GetText(textId);
    return out;
}
