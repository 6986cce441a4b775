// The edition's language and the game's text language hook.
#include "game/app/GameLanguage.h"

#include <cstdio>
#include <cstring>

#include "game/data/GameTextLanguage.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

namespace
{
class EditionTextLanguage final : public GameTextLanguage
{
  public:
    // The text language follows whatever engine language is current when the choice is made.
    void ChooseLanguage() override { SetLanguage(TextLanguageForEngineLanguage(qkGetLanguage())); }
};

EditionTextLanguage g_editionLanguage;
} // namespace

int32_t ChooseEditionLanguage(uint32_t editionId)
{
    // The store compares the id as decimal text.
    char text[16];
    std::snprintf(text, sizeof text, "%u", editionId);
    // With kGameEditionId 700000 the text is "700000", unequal to "700001", so the engine language
    // becomes kEngineLanguageUk.
    const int32_t language = std::strcmp(text, "700001") == 0 ? kEngineLanguageUs : kEngineLanguageUk;
    qkSetLanguage(language);
    GameTextLanguage::Install(&g_editionLanguage);
    qkLog("language: %s (engine language %d)\n", qkGetLanguageName(language), int(language));
    return language;
}

int32_t TextLanguageForEngineLanguage(int32_t engineLanguage)
{
    // Only kEngineLanguageUs maps to 6; every other engine language, unknown ids included, gives
    // 1.
    return engineLanguage == kEngineLanguageUs ? 6 : 1;
}
