#include "game/GameModes.h"

#include "app/ClassFactory.h"
#include "game/GameDataFiles.h"
#include "game/GameLanguage.h"
#include "kernel/qkNameHash.h"

GameGlobalMode::GameGlobalMode()
{
    SetUpGameDataFiles();
}

GameGlobalMode::~GameGlobalMode()
{
    TearDownGameDataFiles();
}

int32_t GameBootLoadMode::StartModules(int32_t prepareOnly)
{
    if (!m_languageChosen)
        ChooseEditionLanguage(kGameEditionId);
    m_languageChosen = true;
    return BootLoad::StartModules(prepareOnly);
}

GameLevelMode::GameLevelMode()
{
    name = "Mode_GameLevel";
    nameHash = qkNameHash(name);
}

void RegisterGameModeClasses()
{
    RegisterModeFactory("tarsktech::framework::mode::Game", 16, true, 0, sizeof(GameMode),
                        FactoryCreateOf<GameMode>, FactoryPlacementOf<GameMode>);
    RegisterModeFactory("tarsktech::framework::mode::FrontEnd", 16, true, 0, sizeof(GameFrontEndMode),
                        FactoryCreateOf<GameFrontEndMode>, FactoryPlacementOf<GameFrontEndMode>);
    RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(GameGlobalMode),
                        FactoryCreateOf<GameGlobalMode>, FactoryPlacementOf<GameGlobalMode>);
    RegisterModeFactory("tarsktech::framework::mode::BootLoad", 16, true, 0, sizeof(GameBootLoadMode),
                        FactoryCreateOf<GameBootLoadMode>, FactoryPlacementOf<GameBootLoadMode>);
    RegisterModeFactory("tarsktech::framework::mode::GameLevel", 16, true, 0, sizeof(GameLevelMode),
                        FactoryCreateOf<GameLevelMode>, FactoryPlacementOf<GameLevelMode>);
    RegisterRefCountedFactory("CFDisplayContext", 16, true, 0, sizeof(GameDisplayContext),
                              FactoryCreateOf<GameDisplayContext>, FactoryPlacementOf<GameDisplayContext>);
    RegisterModeFactory("CFMode_FullScreenToggle", alignof(GameFullScreenToggleMode), true, 0,
                        sizeof(GameFullScreenToggleMode), FactoryCreateOf<GameFullScreenToggleMode>,
                        FactoryPlacementOf<GameFullScreenToggleMode>);
}
