// The profile record's accessors over its little-endian image.
#include "game/progress/ProfileSaveRecord.h"

#include <utility>
#include <cstring>

#include "game/core/LevelStars.h"
#include "game/progress/ProfileBlock.h"
#include "game/play/SoloLevelPlan.h"

namespace
{
// Coach game ids run 3..29, 27 games; this range bounds the coach score offsets and MedalTotal's
// loop.
constexpr int32_t kPsrFirstCoachGame = 3;
constexpr int32_t kPsrLastCoachGame = 29;
// Each category holds 20 two-byte solo scores (40 bytes); Mend also clamps levels passed to this.
constexpr int32_t kPsrMaxLevelsPassed = 20;
// Offsets inside a 144-byte certificate entry: name units fill bytes 0..127, the terminator unit
// sits at 128, then day, month, a 32-bit year at 136 and the score at 140.
constexpr size_t kPsrCertDay = 132, kPsrCertMonth = 133, kPsrCertYear = 136, kPsrCertScore = 140;

// Bits are taken least significant first: id 10 is bit 2 of byte 1; ids outside 0..63 read as
// unset.
bool PsrBit(const uint8_t* set, int32_t id)
{
    return id >= 0 && id < 64 && (set[id / 8] >> (id % 8) & 1) != 0;
}

// Ids outside 0..63 are dropped without effect, yet callers still mark the record changed.
void PsrSetBit(uint8_t* set, int32_t id)
{
    if (id >= 0 && id < 64)
        set[id / 8] = uint8_t(set[id / 8] | 1u << (id % 8));
}

bool PsrValidLevel(int32_t level)
{
    return level >= 0 && level < kPsrMaxLevelsPassed;
}

// Offset of a coach score; 0 outside game ids 3..29 and tiers 1..3.
size_t PsrCoachOffset(int32_t id, int32_t tier)
{
    // Game 3 tier 1 gives 338 + 2 x 10 = 358, the first coach score; game 29 tier 3 gives 338 + 2
    // x 90 = 518, just below the bronze bits. Zero serves as the invalid mark because no coach
    // score lies at offset 0.
    if (id < kPsrFirstCoachGame || id > kPsrLastCoachGame || tier < 1 || tier > 3)
        return 0;
    return kProfileCoachBase + 2 * size_t(3 * id + tier);
}

// Compares year, then month, then day; equal dates are not newer, so the insertion sort does not
// swap them.
bool PsrNewer(const ProfileCertificate& a, const ProfileCertificate& b)
{
    if (a.date.year != b.date.year)
        return a.date.year > b.date.year;
    if (a.date.month != b.date.month)
        return a.date.month > b.date.month;
    return a.date.day > b.date.day;
}
} // namespace

int32_t ProfileCategorySlot(int32_t category)
{
    // Visual (2) is stored last, so its solo scores start at 152 + 40 x 4 = 312.
    static const int32_t kSlots[5] = {0, 1, 4, 2, 3}; // Language, Numeracy, Visual, Memory, Logic
    return category >= 0 && category < 5 ? kSlots[category] : -1;
}

ProfileSaveRecord::ProfileSaveRecord()
{
    // Certificates are written here because Reset leaves the certificate entries alone; an empty
    // certificate also zeroes each entry's terminator unit.
    std::memset(bytes, 0, sizeof bytes);
    const ProfileCertificate empty;
    for (int32_t i = 0; i < kMaxCertificates; ++i)
        WriteCertificate(i, empty);
    Reset();
}

int32_t ProfileSaveRecord::ReadInt32(size_t offset) const
{
    // Assembles the bytes little-endian, whatever the host's byte order.
    return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
                   uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24);
}

void ProfileSaveRecord::WriteInt32(size_t offset, int32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

int32_t ProfileSaveRecord::ReadInt16(size_t offset) const
{
    // Sign-extends, so bytes FF FF read as -1 and stored values range -32768..32767.
    return int16_t(uint16_t(bytes[offset] | bytes[offset + 1] << 8));
}

void ProfileSaveRecord::WriteInt16(size_t offset, int32_t value)
{
    // Keeps only the low 16 bits of value.
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(uint32_t(value) >> 8);
}

void ProfileSaveRecord::SetName(const char16_t* text)
{
    // Clears the 63 units (126 bytes) a name may use, so a shorter new name leaves no tail of the
    // old one.
    std::memset(bytes + kProfileName, 0, 126);
    for (int32_t i = 0; text && i < kProfileNameUnits - 1 && text[i]; ++i)
        WriteInt16(kProfileName + 2 * size_t(i), text[i]);
    // The set flag follows the first unit: an empty or null text clears it, and GetFirstUserName
    // then uses the local user's name.
    bytes[kProfileNameSet] = GetNameUnit(0) != 0 ? 1 : 0;
    SetChanged(true);
}

char16_t ProfileSaveRecord::GetNameUnit(int32_t index) const
{
    // Indices outside 0..63 read as 0, the terminator.
    if (index < 0 || index >= kProfileNameUnits)
        return 0;
    return char16_t(uint16_t(ReadInt16(kProfileName + 2 * size_t(index))));
}

bool ProfileSaveRecord::IsGamePlayed(int32_t id) const
{
    return PsrBit(bytes + kProfileGamesPlayed, id);
}

void ProfileSaveRecord::MarkGamePlayed(int32_t id)
{
    PsrSetBit(bytes + kProfileGamesPlayed, id);
    SetChanged(true);
}

bool ProfileSaveRecord::IsIntroSeen(int32_t id) const
{
    return PsrBit(bytes + kProfileIntroSeen, id);
}

void ProfileSaveRecord::MarkIntroSeen(int32_t id)
{
    PsrSetBit(bytes + kProfileIntroSeen, id);
    SetChanged(true);
}

void ProfileSaveRecord::ClearGamesPlayed()
{
    // Clears all 64 bits without touching the changed byte; Reset marks the change itself.
    std::memset(bytes + kProfileGamesPlayed, 0, 8);
}

void ProfileSaveRecord::ClearIntrosSeen()
{
    std::memset(bytes + kProfileIntroSeen, 0, 8);
}

int32_t ProfileSaveRecord::GetLevelsPassed(int32_t category) const
{
    const int32_t slot = ProfileCategorySlot(category);
    return slot < 0 ? 0 : bytes[kProfileLevelsPassed + size_t(slot)];
}

void ProfileSaveRecord::SetLevelsPassed(int32_t category, int32_t count)
{
    const int32_t slot = ProfileCategorySlot(category);
    // Stores the low byte of count unclamped; only Mend clamps it, when a file is loaded.
    if (slot >= 0)
        bytes[kProfileLevelsPassed + size_t(slot)] = uint8_t(count);
    // Marked changed even when the category is invalid and nothing was written.
    SetChanged(true);
}

int32_t ProfileSaveRecord::GetLevelScore(int32_t category, int32_t level) const
{
    const int32_t slot = ProfileCategorySlot(category);
    if (slot < 0 || !PsrValidLevel(level))
        return 0;
    // Category 1 (slot 1), level 5 sits at 152 + 40 + 2 x 5 = 202.
    return ReadInt16(kProfileSoloScores + 40 * size_t(slot) + 2 * size_t(level));
}

void ProfileSaveRecord::RecordLevelScore(int32_t category, int32_t level, int32_t score)
{
    const int32_t slot = ProfileCategorySlot(category);
    // Writes only a higher score, so replaying a level never lowers its best; the record is marked
    // changed either way.
    if (slot >= 0 && PsrValidLevel(level) && score > GetLevelScore(category, level))
        WriteInt16(kProfileSoloScores + 40 * size_t(slot) + 2 * size_t(level), score);
    SetChanged(true);
}

int32_t ProfileSaveRecord::GetLevelStars(int32_t category, int32_t level) const
{
    // An invalid category or level reads score 0 here.
    return GetStarsForScore(GetLevelScore(category, level), GetPassMark(uint32_t(level)));
}

void ProfileSaveRecord::ClearNewLevel(int32_t category)
{
    const int32_t slot = ProfileCategorySlot(category);
    if (slot >= 0)
        bytes[kProfileNewLevel + size_t(slot)] = 0;
    SetChanged(true);
}

int32_t ProfileSaveRecord::TotalStars() const
{
    int32_t total = 0;
    // Sums all 5 x 20 = 100 levels, reached or not.
    for (int32_t category = 0; category < 5; ++category)
        for (int32_t level = 0; level < kPsrMaxLevelsPassed; ++level)
            total += GetLevelStars(category, level);
    return total;
}

int32_t ProfileSaveRecord::GetCoachScore(int32_t id, int32_t tier) const
{
    const size_t offset = PsrCoachOffset(id, tier);
    return offset ? ReadInt16(offset) : 0;
}

void ProfileSaveRecord::RecordCoachScore(int32_t id, int32_t tier, int32_t score)
{
    const size_t offset = PsrCoachOffset(id, tier);
    // Keeps the maximum, the same rule as solo scores; an invalid game or tier writes nothing.
    if (offset && score > ReadInt16(offset))
        WriteInt16(offset, score);
    SetChanged(true);
}

bool ProfileSaveRecord::HasBronze(int32_t id) const
{
    return PsrBit(bytes + kProfileBronze, id);
}

bool ProfileSaveRecord::HasSilver(int32_t id) const
{
    return PsrBit(bytes + kProfileSilver, id);
}

bool ProfileSaveRecord::HasGold(int32_t id) const
{
    return PsrBit(bytes + kProfileGold, id);
}

int32_t ProfileSaveRecord::GetMedal(int32_t id) const
{
    // The three bits are independent, so a gold without bronze still reads 3.
    return HasGold(id) ? 3 : HasSilver(id) ? 2 : HasBronze(id) ? 1 : 0;
}

void ProfileSaveRecord::AwardMedal(int32_t id, int32_t tier)
{
    // Sets only that tier's bit; lower tiers' bits are not set with it.
    if (tier == 1)
        PsrSetBit(bytes + kProfileBronze, id);
    else if (tier == 2)
        PsrSetBit(bytes + kProfileSilver, id);
    else if (tier == 3)
        PsrSetBit(bytes + kProfileGold, id);
    SetChanged(true);
}

int32_t ProfileSaveRecord::MedalTotal() const
{
    int32_t total = 0;
    // Counts bits, not games: a game holding all three tiers adds 3.
    for (int32_t id = kPsrFirstCoachGame; id <= kPsrLastCoachGame; ++id)
        total += int32_t(HasBronze(id)) + int32_t(HasSilver(id)) + int32_t(HasGold(id));
    return total;
}

int32_t ProfileSaveRecord::GetBestIQ() const
{
    const int32_t best = ReadInt32(kProfileBestIQ);
    // Reset stores -1 for no test taken; this answers 0 for it, while GetLastIQ passes -1 through.
    return best == -1 ? 0 : best;
}

int32_t ProfileSaveRecord::GetLastIQ() const
{
    return ReadInt32(kProfileLastIQ);
}

void ProfileSaveRecord::RecordTestResult(int32_t score)
{
    // 64 name units plus a terminator, the capacity GetFirstUserName fills.
    char16_t name[kCertificateNameUnits + 1] = {};
    GetFirstUserName(name, kCertificateNameUnits + 1);
    RecordTestResult(score, name, GetToday());
}

void ProfileSaveRecord::RecordTestResult(int32_t score, const char16_t* name, const CalendarDate& date)
{
    WriteInt32(kProfileLastIQ, score);
    const int32_t best = ReadInt32(kProfileBestIQ);
    // The explicit -1 check makes the first result become best even when the score is below -1.
    if (best == -1 || best < score)
        WriteInt32(kProfileBestIQ, score);

    // One slot beyond the maximum holds the new certificate before trimming; count must be 0..10,
    // which Mend keeps for loaded records.
    ProfileCertificate list[kMaxCertificates + 1];
    const int32_t count = GetCertificateCount();
    for (int32_t i = 0; i < count; ++i)
        list[i] = GetCertificate(i);
    ProfileCertificate& added = list[count];
    added = ProfileCertificate{};
    for (int32_t i = 0; name && i < kCertificateNameUnits && name[i]; ++i)
        added.name[i] = name[i];
    added.date = date;
    added.score = score;
    // Insertion sort: each entry moves ahead while it is strictly newer than the one before it.
    int32_t total = count + 1;
    for (int32_t i = 1; i < total; ++i) // newest first; same-day entries keep no promised order
        for (int32_t j = i; j > 0 && PsrNewer(list[j], list[j - 1]); --j)
            std::swap(list[j], list[j - 1]);
    if (total > kMaxCertificates)
    {
        // The first of the lowest in sorted order: of two equal lowest, the newer goes.
        int32_t lowest = 0;
        // Strict < keeps the earliest index among equal scores: with sorted scores 120, 95, 130,
        // 95, index 1 is removed.
        for (int32_t i = 1; i < total; ++i)
            if (list[i].score < list[lowest].score)
                lowest = i;
        // Shifts later entries up over the removed one, so the newest-first order holds.
        for (int32_t i = lowest; i + 1 < total; ++i)
            list[i] = list[i + 1];
        --total;
    }
    // Rewrites every entry from the sorted list, then the count.
    for (int32_t i = 0; i < total; ++i)
        WriteCertificate(i, list[i]);
    WriteInt32(kProfileCertificateCount, total);
    SetChanged(true);
}

int32_t ProfileSaveRecord::GetCertificateCount() const
{
    return ReadInt32(kProfileCertificateCount);
}

ProfileCertificate ProfileSaveRecord::GetCertificate(int32_t index) const
{
    ProfileCertificate certificate;
    // Also checked against 10, so a count above 10 still keeps reads within the ten entries.
    if (index < 0 || index >= GetCertificateCount() || index >= kMaxCertificates)
        return certificate;
    const size_t base = kProfileCertificates + kCertificateSize * size_t(index);
    // Copies all 64 units; the decoded name has a 65th unit left 0, so it is always terminated.
    for (int32_t i = 0; i < kCertificateNameUnits; ++i)
        certificate.name[i] = char16_t(uint16_t(ReadInt16(base + 2 * size_t(i))));
    certificate.date =
        CalendarDate(bytes[base + kPsrCertDay], bytes[base + kPsrCertMonth], ReadInt32(base + kPsrCertYear));
    certificate.score = ReadInt32(base + kPsrCertScore);
    return certificate;
}

void ProfileSaveRecord::WriteCertificate(int32_t index, const ProfileCertificate& certificate)
{
    const size_t base = kProfileCertificates + kCertificateSize * size_t(index);
    for (int32_t i = 0; i < kCertificateNameUnits; ++i)
        WriteInt16(base + 2 * size_t(i), certificate.name[i]);
    // Zeroes the terminator unit after the 64 name units, the unit Mend checks.
    WriteInt16(base + 128, 0);
    bytes[base + kPsrCertDay] = certificate.date.day;
    bytes[base + kPsrCertMonth] = certificate.date.month;
    WriteInt32(base + kPsrCertYear, certificate.date.year);
    WriteInt32(base + kPsrCertScore, certificate.score);
}

void ProfileSaveRecord::RemoveCertificate(int32_t index)
{
    const int32_t count = GetCertificateCount();
    // A count outside 0..10 or a bad index leaves the record unchanged and unmarked.
    if (index < 0 || index >= count || count > kMaxCertificates)
        return;
    // Later entries move up one place; the last entry's old bytes stay but lie past the new count.
    for (int32_t i = index; i + 1 < count; ++i)
        std::memmove(bytes + kProfileCertificates + kCertificateSize * size_t(i),
                     bytes + kProfileCertificates + kCertificateSize * size_t(i + 1), kCertificateSize);
    WriteInt32(kProfileCertificateCount, count - 1);
    SetChanged(true);
}

void ProfileSaveRecord::Reset()
{
    WriteInt32(kProfileBestIQ, -1);
    WriteInt32(kProfileLastIQ, -1);
    ClearGamesPlayed();
    ClearIntrosSeen();
    // Clears bytes 358..543: coach scores plus the bronze, silver and gold bits.
    std::memset(bytes + kProfileCoachScores, 0, kProfileBestIQ - kProfileCoachScores);
    // Clears bytes 146..357: levels passed, solo scores and the new-level bytes.
    std::memset(bytes + kProfileLevelsPassed, 0, kProfileCoachScores - kProfileLevelsPassed);
    // Clears all 64 name units, including the last one that SetName does not clear.
    std::memset(bytes + kProfileName, 0, 128);
    // Only the count is reset; old entries stay but GetCertificate no longer reads them.
    WriteInt32(kProfileCertificateCount, 0);
    bytes[kProfileNameSet] = 0;
    SetChanged(true);
}

uint32_t ProfileSaveRecord::Mend()
{
    uint32_t mended = 0;
    const int32_t count = GetCertificateCount();
    if (count < 0 || count > kMaxCertificates)
    {
        // A negative count becomes 0 and one above 10 becomes 10, e.g. 37 is read back as 10.
        WriteInt32(kProfileCertificateCount, count < 0 ? 0 : kMaxCertificates);
        mended |= kMendCertificateCount;
    }
    for (size_t i = 0; i < 5; ++i)
        if (bytes[kProfileLevelsPassed + i] > kPsrMaxLevelsPassed)
        {
            bytes[kProfileLevelsPassed + i] = kPsrMaxLevelsPassed;
            mended |= kMendLevelsPassed;
        }
    // A nonzero last unit leaves the name without a terminator in its 64 units; zeroing it ends
    // every name by unit 63.
    if (GetNameUnit(kProfileNameUnits - 1) != 0)
    {
        WriteInt16(kProfileName + 2 * size_t(kProfileNameUnits - 1), 0);
        mended |= kMendName;
    }
    // Every entry's terminator unit is forced to zero, including entries past the count.
    for (int32_t i = 0; i < kMaxCertificates; ++i)
    {
        const size_t end = kProfileCertificates + kCertificateSize * size_t(i) + 128;
        if (ReadInt16(end) != 0)
        {
            WriteInt16(end, 0);
            mended |= kMendCertificateName;
        }
    }
    return mended;
}
