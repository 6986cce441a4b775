// The profile record's image byte for byte: a fresh record, names, solo and coach progress, certificates
// with ties and the mending of a record read from a bad file.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/progress/ProfileSaveRecord.h"

namespace
{
// Reads a little-endian 32-bit value straight from the raw bytes, so the tests check the stored
// layout and not just the accessors.
int32_t PsLe32(const ProfileSaveRecord& r, size_t at)
{
    return int32_t(uint32_t(r.bytes[at]) | uint32_t(r.bytes[at + 1]) << 8 | uint32_t(r.bytes[at + 2]) << 16 |
                   uint32_t(r.bytes[at + 3]) << 24);
}

int32_t PsLe16(const ProfileSaveRecord& r, size_t at)
{
    // The cast through int16_t makes a stored 0xFFFF read as -1.
    return int16_t(uint16_t(r.bytes[at] | r.bytes[at + 1] << 8));
}

// The image of a fresh record, written out by hand from the layout.
std::vector<uint8_t> PsFreshImage()
{
    // A fresh image is all zero except byte 145 set to 1, bytes 544..551 all 0xFF, and 0xFF at
    // bytes 132, 133 and 136..139 of each of ten 144-byte certificate slots from 552. Those slot
    // bytes are where the day, month and year sit, as ACertificateIsItsImage shows.
    std::vector<uint8_t> image(kProfileRecordSize, 0);
    image[145] = 1;
    for (size_t i = 544; i < 552; ++i)
        image[i] = 0xFF;
    // Ten slots of 144 bytes from 552 end at 1992, where the 32-bit certificate count is stored.
    for (size_t c = 0; c < 10; ++c)
    {
        const size_t base = 552 + 144 * c;
        image[base + 132] = 0xFF;
        image[base + 133] = 0xFF;
        for (size_t i = 136; i < 140; ++i)
            image[base + i] = 0xFF;
    }
    return image;
}

std::u16string PsCertName(const ProfileCertificate& c)
{
    // The string runs up to the first zero unit; a stored name holds at most 64 units before a
    // terminator.
    return std::u16string(c.name);
}
} // namespace

TEST(ProfileSaveRecord, AFreshRecordIsItsImageByteForByte)
{
    ProfileSaveRecord record;
    const std::vector<uint8_t> want = PsFreshImage();
    EXPECT_EQ(std::memcmp(record.bytes, want.data(), kProfileRecordSize), 0);
    EXPECT_EQ(record.GetBestIQ(), 0);
    // A fresh record reads -1 for the last IQ but 0 for the best, though both come from 0xFF
    // bytes.
    EXPECT_EQ(record.GetLastIQ(), -1);
    EXPECT_EQ(record.GetCertificateCount(), 0);
    // A fresh record counts as changed, so the first store writes it.
    EXPECT_TRUE(record.IsChanged());
    for (int32_t category = 0; category < 5; ++category)
        EXPECT_EQ(record.GetLevelsPassed(category), 0);
    EXPECT_EQ(record.TotalStars(), 0);
    EXPECT_EQ(record.MedalTotal(), 0);
}

TEST(ProfileSaveRecord, CategoryNumbersMapOntoTheStoredOrder)
{
    struct Case
    {
        int32_t category;
        size_t passedAt, scoresAt, newLevelAt;
    };
    // Stored: Language, Numeracy, Memory, Logic, Visual; numbered: Language, Numeracy, Visual, Memory, Logic.
    const Case cases[] = {
        {0, 146, 152, 352}, {1, 147, 192, 353}, {2, 150, 312, 356}, {3, 148, 232, 354}, {4, 149, 272, 355}};
    // The byte for levels passed is at 146 + stored index, and scores are 20 levels of 2 bytes
    // from 152 + 40 * stored index. The new-level mark is at 352 + stored index. For example,
    // category 2 is stored fifth (index 4), giving 150, 312 and 356.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.category);
        ProfileSaveRecord record;
        record.bytes[c.newLevelAt] = 1;
        record.SetLevelsPassed(c.category, 7);
        record.RecordLevelScore(c.category, 19, 912);
        record.ClearNewLevel(c.category);
        EXPECT_EQ(record.bytes[c.passedAt], 7);
        // Level 19's score is 2 * 19 = 38 bytes into the category's scores.
        EXPECT_EQ(PsLe16(record, c.scoresAt + 38), 912);
        EXPECT_EQ(record.bytes[c.newLevelAt], 0);
        EXPECT_EQ(record.GetLevelScore(c.category, 19), 912);
        EXPECT_EQ(record.GetLevelStars(c.category, 19), 1); // pass mark 900
    }
    ProfileSaveRecord record;
    record.SetChanged(false);
    // The snapshot is taken with changed cleared, so after clearing it again any remaining
    // difference would come from the invalid calls.
    const std::vector<uint8_t> before(record.bytes, record.bytes + kProfileRecordSize);
    // Category 5 and -1 are outside 0..4: nothing is stored, yet the record is still marked
    // changed.
    record.SetLevelsPassed(5, 3);
    record.RecordLevelScore(-1, 0, 900);
    EXPECT_EQ(record.GetLevelsPassed(5), 0);
    EXPECT_TRUE(record.IsChanged()) << "an unknown category still marks the record";
    record.SetChanged(false);
    EXPECT_EQ(std::memcmp(record.bytes, before.data(), kProfileRecordSize), 0);
}

TEST(ProfileSaveRecord, LowerScoresAndTierZeroChangeOnlyTheChangedByte)
{
    ProfileSaveRecord record;
    record.RecordLevelScore(1, 4, 750);
    record.RecordCoachScore(29, 3, 1200);
    record.SetChanged(false);
    const std::vector<uint8_t> before(record.bytes, record.bytes + kProfileRecordSize);
    // A lower level score, a lower coach score and medal tiers 0 and 4 must alter no byte except
    // the changed mark.
    record.RecordLevelScore(1, 4, 600);
    record.RecordCoachScore(29, 3, 999);
    record.AwardMedal(12, 0);
    record.AwardMedal(12, 4);
    EXPECT_TRUE(record.IsChanged());
    record.SetChanged(false);
    EXPECT_EQ(std::memcmp(record.bytes, before.data(), kProfileRecordSize), 0);
    // A coach score sits at 338 + 2 * (3 * id + tier); for id 29 tier 3 that is 338 + 180 = 518.
    EXPECT_EQ(PsLe16(record, 338 + 2 * (3 * 29 + 3)), 1200);
    EXPECT_EQ(record.GetMedal(12), 0);
}

TEST(ProfileSaveRecord, CoachScoresAndMedalsSitAtTheirOffsets)
{
    ProfileSaveRecord record;
    // Id 3 tier 1 gives 338 + 2 * 10 = 358.
    record.RecordCoachScore(3, 1, 500);
    EXPECT_EQ(PsLe16(record, 358), 500);
    // Ids below 3 and tiers above 3 are ignored.
    record.RecordCoachScore(2, 1, 500); // outside 3..29
    record.RecordCoachScore(3, 4, 500);
    EXPECT_EQ(record.GetCoachScore(2, 1), 0);
    // Each tier has its own bit set, at 520 + 8 * (tier - 1), with one bit per id. Id 3 tier 1 is
    // bit 3 of byte 520 (0x08), id 10 tier 2 is bit 2 of 529, and id 29 tier 3 is bit 5 of 539.
    record.AwardMedal(3, 1);
    record.AwardMedal(10, 2);
    record.AwardMedal(29, 3);
    EXPECT_EQ(record.bytes[520], 0x08);
    EXPECT_EQ(record.bytes[529], 0x04);
    EXPECT_EQ(record.bytes[539], 0x20);
    EXPECT_EQ(record.GetMedal(3), 1);
    EXPECT_EQ(record.GetMedal(10), 2);
    EXPECT_EQ(record.GetMedal(29), 3);
    // MedalTotal counts set bits across all tiers; GetMedal reports the highest tier held.
    EXPECT_EQ(record.MedalTotal(), 3);
}

TEST(ProfileSaveRecord, AnAllGoldProfileHoldsEveryStarAndMedal)
{
    ProfileSaveRecord record;
    for (int32_t category = 0; category < 5; ++category)
    {
        record.SetLevelsPassed(category, 20);
        for (int32_t level = 0; level < 20; ++level)
            record.RecordLevelScore(category, level, 1000);
    }
    for (int32_t id = 3; id <= 29; ++id)
        for (int32_t tier = 1; tier <= 3; ++tier)
        {
            record.AwardMedal(id, tier);
            record.RecordCoachScore(id, tier, 1000);
        }
    // 300 = 5 categories × 20 levels × 3 stars, all at 1000 points; 81 = 27 ids × 3 tiers.
    EXPECT_EQ(record.TotalStars(), 300);
    EXPECT_EQ(record.MedalTotal(), 81);
    for (size_t i = 146; i < 151; ++i)
        EXPECT_EQ(record.bytes[i], 20);
    for (size_t i = 152; i < 352; i += 2)
        EXPECT_EQ(PsLe16(record, i), 1000) << i;
    for (size_t i = 358; i < 520; i += 2)
        EXPECT_EQ(PsLe16(record, i), 1000) << i;
    for (size_t base : {size_t(520), size_t(528), size_t(536)})
    {
        // Bits 3..29 set: 0xF8 is bits 3..7 and 0x3F is bits 24..29. The fifth byte stays clear.
        EXPECT_EQ(record.bytes[base], 0xF8);
        EXPECT_EQ(record.bytes[base + 1], 0xFF);
        EXPECT_EQ(record.bytes[base + 2], 0xFF);
        EXPECT_EQ(record.bytes[base + 3], 0x3F);
        EXPECT_EQ(record.bytes[base + 4], 0);
    }
    // Medal bits outside 3..29 count nothing.
    record.AwardMedal(0, 3);
    record.AwardMedal(30, 3);
    EXPECT_EQ(record.MedalTotal(), 81);
}

TEST(ProfileSaveRecord, NamesKeepSixtyThreeUnitsLittleEndian)
{
    ProfileSaveRecord record;
    std::u16string name(70, u'x');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = char16_t(0x0100 + i);
    record.bytes[126] = 0xAA; // left from before: SetName writes only the first 126 bytes
    record.SetName(name.c_str());
    for (int32_t i = 0; i < 63; ++i)
    {
        // Unit i is 0x0100 + i, stored low byte first. Only the first 63 of the 70 units are kept.
        EXPECT_EQ(record.bytes[2 * i], uint8_t(i));
        EXPECT_EQ(record.bytes[2 * i + 1], 0x01);
    }
    EXPECT_EQ(record.bytes[126], 0xAA);
    // Byte 128 becomes 1 once a non-empty name is set.
    EXPECT_EQ(record.bytes[128], 1);
    // After Reset bytes 126..127 are zero, so unit 63 reads as the terminator of the 63-unit name.
    record.Reset();
    record.SetName(name.c_str());
    EXPECT_EQ(record.GetNameUnit(63), 0);
    // An empty name zeroes all 126 name bytes and clears the set state.
    record.SetName(u"");
    EXPECT_FALSE(record.IsNameSet());
    for (size_t i = 0; i < 126; ++i)
        EXPECT_EQ(record.bytes[i], 0);
}

TEST(ProfileSaveRecord, GamesPlayedAndIntrosAreBitSets)
{
    ProfileSaveRecord record;
    record.MarkGamePlayed(9);
    record.MarkIntroSeen(29);
    EXPECT_EQ(record.bytes[130], 0x02);
    EXPECT_EQ(record.bytes[140], 0x20);
    EXPECT_TRUE(record.IsGamePlayed(9));
    EXPECT_FALSE(record.IsGamePlayed(8));
    record.SetChanged(false);
    // Clearing both sets, though each held a bit, leaves the record unmarked.
    record.ClearGamesPlayed();
    record.ClearIntrosSeen();
    EXPECT_FALSE(record.IsChanged());
    EXPECT_FALSE(record.IsIntroSeen(29));
}

TEST(ProfileSaveRecord, TenCertificatesWithTiesDropTheLowestNewestFirst)
{
    ProfileSaveRecord record;
    // Ten results on distinct days of 2012; two share the lowest score 90 (days 3 and 7).
    const int32_t scores[10] = {120, 130, 90, 140, 150, 110, 90, 100, 125, 135};
    // Result i falls on day i + 1 of May 2012, so certificate i read back newest first has day 10
    // - i.
    for (int32_t i = 0; i < 10; ++i)
        record.RecordTestResult(scores[i], u"Ann", CalendarDate(uint8_t(i + 1), 5, 2012));
    ASSERT_EQ(record.GetCertificateCount(), 10);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(record.GetCertificate(i).date.day, 10 - i) << "newest first";
    EXPECT_EQ(PsLe32(record, 1992), 10);

    // The eleventh: an older result of 95; of the two 90s the newer (day 7) goes.
    record.RecordTestResult(95, u"Bo", CalendarDate(30, 4, 2012));
    ASSERT_EQ(record.GetCertificateCount(), 10);
    std::set<int32_t> days;
    for (int32_t i = 0; i < 10; ++i)
        days.insert(record.GetCertificate(i).date.day);
    EXPECT_EQ(days.count(7), 0u);
    EXPECT_EQ(days.count(3), 1u);
    // Bo's result, from April, is the oldest, so it sits last at index 9.
    EXPECT_EQ(record.GetCertificate(9).date.month, 4);
    EXPECT_EQ(PsCertName(record.GetCertificate(9)), u"Bo");
    // The last IQ is the most recently recorded result even though its date is older; the best is
    // the highest score still held.
    EXPECT_EQ(record.GetLastIQ(), 95);
    EXPECT_EQ(record.GetBestIQ(), 150);

    // Year, then month, then day.
    ProfileSaveRecord order;
    order.RecordTestResult(100, u"a", CalendarDate(31, 12, 2011));
    order.RecordTestResult(100, u"b", CalendarDate(1, 1, 2012));
    order.RecordTestResult(100, u"c", CalendarDate(2, 11, 2011));
    EXPECT_EQ(PsCertName(order.GetCertificate(0)), u"b");
    EXPECT_EQ(PsCertName(order.GetCertificate(1)), u"a");
    EXPECT_EQ(PsCertName(order.GetCertificate(2)), u"c");
    // Removing index 0 shifts the later certificates up by one.
    order.RemoveCertificate(0);
    EXPECT_EQ(order.GetCertificateCount(), 2);
    EXPECT_EQ(PsCertName(order.GetCertificate(0)), u"a");
}

TEST(ProfileSaveRecord, ACertificateIsItsImage)
{
    ProfileSaveRecord record;
    // 70 units of U+00E9 are cut to 64, stored low byte first as E9 00.
    std::u16string longName(70, u'\u00e9');
    record.RecordTestResult(131, longName.c_str(), CalendarDate(2, 12, 2011));
    const size_t base = 552;
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(record.bytes[base + 2 * i], 0xE9);
        EXPECT_EQ(record.bytes[base + 2 * i + 1], 0x00);
    }
    // A certificate holds its name at bytes 0..127, a zero terminator at 128, the day at 132, the
    // month at 133, the year at 136 and the score at 140.
    EXPECT_EQ(PsLe16(record, base + 128), 0);
    EXPECT_EQ(record.bytes[base + 132], 2);
    EXPECT_EQ(record.bytes[base + 133], 12);
    EXPECT_EQ(PsLe32(record, base + 136), 2011);
    EXPECT_EQ(PsLe32(record, base + 140), 131);
    // Both values that read 0xFF in a fresh record become 131 after the first result.
    EXPECT_EQ(PsLe32(record, 544), 131);
    EXPECT_EQ(PsLe32(record, 548), 131);
    EXPECT_EQ(record.GetCertificate(0).name[64], 0);
}

TEST(ProfileSaveRecord, ACorruptRecordIsMendedAndKeepsTheRest)
{
    ProfileSaveRecord record;
    record.RecordLevelScore(2, 3, 980);
    // Levels passed 255, a name with no terminator, each certificate name over its terminator, and
    // a count of 200.
    std::memset(record.bytes + 146, 255, 5);
    std::memset(record.bytes, 0x41, 128); // no terminator anywhere
    for (size_t c = 0; c < 10; ++c)
        std::memset(record.bytes + 552 + 144 * c, 0x42, 130);
    record.bytes[1992] = 200;
    // Mend returns a bit mask of the fields it repaired.
    const uint32_t mended = record.Mend();
    EXPECT_EQ(mended, uint32_t(kMendCertificateCount | kMendLevelsPassed | kMendName | kMendCertificateName));
    // The count is capped at 10, levels passed at 20, and a terminator is written at byte 126
    // while the name bytes before it stay.
    EXPECT_EQ(record.GetCertificateCount(), 10);
    for (int32_t category = 0; category < 5; ++category)
        EXPECT_EQ(record.GetLevelsPassed(category), 20);
    EXPECT_EQ(PsLe16(record, 126), 0);
    EXPECT_EQ(record.bytes[0], 0x41) << "the name before the terminator stays";
    for (size_t c = 0; c < 10; ++c)
        EXPECT_EQ(PsLe16(record, 552 + 144 * c + 128), 0);
    EXPECT_EQ(record.GetLevelScore(2, 3), 980);
    EXPECT_EQ(record.Mend(), 0u) << "a sound record needs nothing";

    ProfileSaveRecord negative;
    // Byte 1995 is the high byte of the little-endian count at 1992, so 0x80 makes the count
    // negative; it is mended to 0.
    negative.bytes[1995] = 0x80;
    EXPECT_EQ(negative.Mend(), uint32_t(kMendCertificateCount));
    EXPECT_EQ(negative.GetCertificateCount(), 0);
}
