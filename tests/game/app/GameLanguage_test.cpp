// The edition's language: 700001 plays American English, every other edition British, whatever the
// engine chose before; and the text language follows at the next load of the texts.
#include <gtest/gtest.h>

#include "game/app/GameLanguage.h"
#include "game/data/GameTextLanguage.h"
#include "game/data/GameTextTables.h"
#include "kernel/services/qkResourceTable.h"

TEST(GameLanguage, TheEditionIdPicksTheEngineAndTextLanguage)
{
    const int before = qkGetLanguage();
    struct Case
    {
        uint32_t edition;
        int32_t engine, text;
    };
    const Case cases[] = {{700001, 11, 6}, {700000, 1, 1}, {7000010, 1, 1}, {1, 1, 1}, {kGameEditionId, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.edition);
        qkSetLanguage(5); // what the options or the system language gave
        EXPECT_EQ(ChooseEditionLanguage(c.edition), c.engine);
        EXPECT_EQ(qkGetLanguage(), c.engine);
        GameTextLanguage::Instance()->LoadTexts();
        EXPECT_EQ(GameTextLanguage::Instance()->GetLanguage(), c.text);
        EXPECT_EQ(GameTextTables::Instance()->GetLanguage(), c.text);
    }
    EXPECT_NE(kGameEditionId, 700001u) << "this build is the British edition";
    EXPECT_EQ(TextLanguageForEngineLanguage(3), 1);
    GameTextTables::Instance()->Unload();
    GameTextLanguage::Install(nullptr);
    qkSetLanguage(before);
}
