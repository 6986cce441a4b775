// The typed name: what each unit of the host's queue does to it, and the certificate that carries it.
#include <gtest/gtest.h>

#include <string>

#include "game/app/NameEntry.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"

// Each case starts a fresh entry from its start text, hands the typed units to NameEntryApply as
// one batch, and checks the text and both end flags. For example, "Al" then three Backspaces
// leaves "", because the third Backspace finds nothing to take, and "Bo" and Return then give
// "Bo".
TEST(NameEntry, EachTypedUnitEditsTheNameAsTheFontsAndTheRoomAllow)
{
    // Sixty-three units fill the room, so the case that uses them shows "yz" refused while Return
    // is still accepted.
    const std::u16string sixtyThree(63, u'x');
    struct Case
    {
        const char* what;
        std::u16string start, typed, want;
        // Return sets accepted and Escape sets cancelled; the "no end yet" case shows that both
        // stay false when neither unit arrives.
        bool accepted, cancelled;
    } cases[] = {
        {"letters and Return", u"", u"Ann\r", u"Ann", true, false},
        {"Backspace takes the last off, and on nothing does nothing", u"Al", u"\b\b\bBo\r", u"Bo", true,
         false},
        {"Latin-1 is kept, other scripts are refused", u"", u"Zo\u00EB\u0416\u4E2D\r", u"Zo\u00EB", true,
         false},
        {"a control unit or half a pair is refused", u"", u"a\tb\xD83D\r", u"ab", true, false},
        {"no room past 63 units", sixtyThree, u"yz\r", sixtyThree, true, false},
        {"leading blanks are not taken, trailing ones go", u"", u"  Jo \u00A0\r", u"Jo", true, false},
        {"Escape leaves the rest alone", u"Kim",
         u"\x1B"
         u"abc\r",
         u"Kim", false, true},
        {"what comes after Return is left", u"", u"Al\rx", u"Al", true, false},
        {"no end yet", u"", u"Li", u"Li", false, false},
    };
    for (const Case& c : cases)
    {
        // A new entry per case, so no text or flag carries over from the case before.
        NameEntryText entry;
        entry.text = c.start;
        // The count is in UTF-16 units, not bytes: "Ann\r" passes 4.
        NameEntryApply(&entry, c.typed.data(), int32_t(c.typed.size()));
        EXPECT_EQ(entry.text, c.want) << c.what;
        EXPECT_EQ(entry.accepted, c.accepted) << c.what;
        EXPECT_EQ(entry.cancelled, c.cancelled) << c.what;
    }
}

// Types a name into an entry, stores it on a profile the test installs, then reads it back through
// GetFirstUserName and through the certificate of a recorded test.
TEST(NameEntry, ACertificateCarriesTheProfilesTypedName)
{
    GameState* state = GameState::Instance();
    ProfileSaveRecord* saved = state->GetProfileSaveRecord();
    ProfileSaveRecord profile;
    // The local profile is installed so that GetFirstUserName and the certificate read the name
    // set on it; the saved record is put back at the end.
    state->SetProfileSaveRecord(&profile);
    NameEntryText entry;
    const std::u16string typed = u"Ren\u00E9e\r";
    NameEntryApply(&entry, typed.data(), int32_t(typed.size()));
    ASSERT_TRUE(entry.accepted);
    profile.SetName(entry.text.c_str());
    char16_t name[65] = {};
    // The buffer holds 65 units, the same count the call is given.
    GetFirstUserName(name, 65);
    EXPECT_EQ(std::u16string(name), u"Ren\u00E9e");
    // One recorded result gives exactly one certificate, and it carries the profile's name as it
    // is at that moment.
    profile.RecordTestResult(120);
    ASSERT_EQ(profile.GetCertificateCount(), 1);
    EXPECT_EQ(std::u16string(profile.GetCertificate(0).name), u"Ren\u00E9e");
    state->SetProfileSaveRecord(saved);
}
