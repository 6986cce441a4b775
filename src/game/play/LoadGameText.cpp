// Game text look-up.
#include "game/play/LoadGameText.h"

#include "game/play/GameTextTables.h"

// Copies the table text for textId into out and returns out so calls can be chained.
std::u16string& LoadGameText(std::u16string& out, uint32_t textId)
{
    out = GameTextTables::Instance()->GetText(textId);
    return out;
}
