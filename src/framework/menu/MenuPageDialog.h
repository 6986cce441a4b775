// The dialog box page: the page kind the dialog box shows its requests on. It shows a request's title,
// message and up to four button texts, makes the buttons with a text available and highlights the
// default one.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuPage.h"

class CUser;

namespace tarsktech::framework::menu
{

// A text reference: the string table's name hash and the key (0: none).
struct DialogPageText
{
    uint32_t table;
    uint32_t key;
};

struct DialogPageContent
{
    DialogPageText title = {0, 0};
    DialogPageText message = {0, 0};
    DialogPageText buttons[4] = {};
};

// Parameters of "Framework_MenuPage_DialogPage".
constexpr uint32_t kDialogPageTitleDisplay = 0x6DD5741Fu;
constexpr uint32_t kDialogPageMessageDisplay = 0xA6562957u;
constexpr uint32_t kDialogPageSeparateTexts = 0xE2530530u;
constexpr uint32_t kDialogPageTextDisplays[4] = {0xECC1F0ACu, 0x3D38489Fu, 0x726F208Eu, 0x9A0A254Eu};
constexpr uint32_t kDialogPageButtonsAreItems = 0x6353E803u;
constexpr uint32_t kDialogPageButtonItems[4] = {0x9AE1B67Bu, 0x97A290A2u, 0x93638D15u, 0x8D24DD10u};
constexpr uint32_t kDialogPageAltDisplays[4] = {0xD1EF9D09u, 0xDCACBBD0u, 0xD86DA667u, 0xC62AF662u};
// The page's first on-screen button's shown flag.
constexpr uint32_t kPageFirstButtonShownParam = 0x3775A1C8u;

class MenuPage_DialogPage : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_DialogPage")

  public:
    explicit MenuPage_DialogPage(CFWorldNode* node);
    // The page's, then each button's item or alternative display and its text display.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void SetCaller(int32_t a, int32_t b);
    // The source the shown texts' markup variables read (null: none); set before Configure.
    void SetTextSource(DialogTextFn source) { textSource = source; }
    // Shows the texts; a button is available when it has a text display and a text (table and key).
    // A and B are kept for the displays: their variables read the text source with the user, else B.
    void Configure(const DialogPageContent& content, intptr_t a, intptr_t b, int32_t defaultButton,
                   CUser* user);
    int32_t IsButtonAvailable(int32_t index) const;
    // Back (buttons 1 and 5) answers the dialog's cancel, its last available button, whichever item is
    // highlighted; the rest as any page.
    int32_t HandleInput(CUser* user, int32_t button, float value) override;

    struct Button
    {
        int32_t available;
        CFWorldNode* textDisplay;
        MenuItem* item;
        CFWorldNode* altDisplay;
    };
    int32_t callerA = 37;
    int32_t callerB = 0;
    Button buttons[4] = {};
    intptr_t valueA = 0;
    intptr_t valueB = 0;
    const void* textContext = nullptr;
    DialogTextFn textSource = nullptr;
    char16_t variableText[128] = {};
};

} // namespace tarsktech::framework::menu
