// The game's identity record.
#include "game/progress/GameIdentity.h"

#include "app/GameIdentity.h"

#include <cstdio>
#include <cstring>

namespace
{
// Has static storage, so it starts zeroed and holds no game values until FillIdentity is called on
// it.
GameIdentityRecord g_identity;

// N comes from the array type, so snprintf cuts text to N-1 characters and always terminates; a
// 4-element field keeps three characters.
template <size_t N> void CopyText(char (&field)[N], const char* text)
{
    snprintf(field, N, "%s", text);
}
} // namespace

GameIdentityRecord* GetGameIdentity()
{
    return &g_identity;
}

void FillIdentity(uint32_t languages, GameIdentityRecord* identity, uint8_t* flags)
{
    // A null record returns at once, leaving flags untouched too.
    if (!identity)
        return;
    // Clearing first leaves every field not set below at zero and zero-pads the text fields.
    memset(identity, 0, sizeof(*identity));
    if (flags)
        *flags = 0;
    CopyText(identity->studioName, "Hollowmere Studios");
    CopyText(identity->titleId, "700001");
    CopyText(identity->title, "Korvo");
    CopyText(identity->subtitle, "Your Game Subname Here");
    identity->kernelSetting = 1;
    identity->saveRequestValue = 0;
    identity->furtherSetting1 = 0;
    // The only value taken from the caller; every other field is fixed here.
    identity->supportedLanguages = languages;
    identity->defaultLanguage = 11;
    identity->furtherSetting2 = 51;
    identity->onlineSessionSetting = 1;
    identity->furtherSetting3 = 2;
    CopyText(identity->saveIdentification, "Korvo save data");
    identity->saveStateValue = 0;
    identity->secondOnlineSessionSetting = 1;
    CopyText(identity->secondTitleId, "700001");
    CopyText(identity->thirdTitleId, "700001");
    identity->onlineMode = 0;
}
