// The game's identity record: cleared first, then the game's values.
#include "game/progress/GameIdentity.h"

#include "app/GameIdentity.h"

#include <cstring>

// The record is filled with 0xFF first, so every zero checked below must have been written by
// FillIdentity and not left over. That covers the reserved bytes, the empty second title and
// onlineMode.
TEST(GameIdentity, FillClearsTheRecordAndTheFlagByteFirst)
{
    GameIdentityRecord record;
    memset(&record, 0xFF, sizeof(record));
    // The flag byte starts non-zero so the check below shows FillIdentity clears it. 0x802 is
    // expected back unchanged as supportedLanguages.
    uint8_t flags = 0xAB;
    FillIdentity(0x802, &record, &flags);
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(record.studioName, "Hollowmere Studios");
    EXPECT_STREQ(record.titleId, "700001");
    EXPECT_STREQ(record.subtitle, "Your Game Subname Here");
    EXPECT_EQ(record.supportedLanguages, 0x802u);
    EXPECT_EQ(record.defaultLanguage, 11);
    EXPECT_EQ(record.furtherSetting2, 51);
    EXPECT_EQ(record.furtherSetting3, 2);
    EXPECT_STREQ(record.secondTitle, "");
    EXPECT_STREQ(record.thirdTitleId, "700001");
    EXPECT_EQ(record.onlineMode, 0);
    for (uint8_t byte : record.reserved)
        ASSERT_EQ(byte, 0);
    // Every text ends inside its field.
    EXPECT_LT(strnlen(record.title, sizeof(record.title)), sizeof(record.title));
    EXPECT_LT(strnlen(record.saveIdentification, sizeof(record.saveIdentification)),
              sizeof(record.saveIdentification));
    // With a null record the call must return without touching anything. The test only needs it
    // not to crash.
    FillIdentity(0x802, nullptr, &flags); // no record: nothing happens
}
