// The text language holder.
#include "game/data/GameTextLanguage.h"

#include "game/data/GameTextTables.h"

namespace
{
GameTextLanguage g_plainHolder;
GameTextLanguage* g_holder = nullptr;
} // namespace

GameTextLanguage* GameTextLanguage::Instance()
{
    // With no holder installed, the file-scope plain holder answers, so Instance never returns
    // null.
    return g_holder ? g_holder : &g_plainHolder;
}

void GameTextLanguage::Install(GameTextLanguage* holder)
{
    g_holder = holder;
}

void GameTextLanguage::LoadTexts()
{
    // The hook runs first so that both loads use the language it picks; file 0 is GAME and file 1
    // is TRC.
    ChooseLanguage();
    GameTextTables* tables = GameTextTables::Instance();
    tables->Load(uint32_t(m_language), 0);
    tables->Load(uint32_t(m_language), 1);
}
