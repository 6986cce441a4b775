// One player's saved progress as the 1996-byte little-endian image that goes into the save file: solo
// levels and scores, coach scores and medals, IQ test results and certificates, games played and the
// player's name. Accessors take the game's category numbers (0 Language, 1 Numeracy, 2 Visual,
// 3 Memory, 4 Logic); the image stores them as Language, Numeracy, Memory, Logic, Visual.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/play/CalendarDate.h"

constexpr size_t kProfileRecordSize = 1996;
constexpr size_t kCertificateSize = 144;
constexpr int32_t kMaxCertificates = 10;
constexpr int32_t kProfileNameUnits = 64;     // field units; a name keeps at most 63
constexpr int32_t kCertificateNameUnits = 64; // plus the terminator unit at byte 128

// Byte offsets of the image.
enum ProfileRecordOffset : size_t
{
    kProfileName = 0,
    kProfileNameSet = 128,
    kProfileGamesPlayed = 129,
    kProfileIntroSeen = 137,
    kProfileChanged = 145,
    kProfileLevelsPassed = 146,
    kProfileSoloScores = 152,
    kProfileNewLevel = 352,
    kProfileCoachBase = 338, // + 2 x (3 x game id + tier)
    kProfileCoachScores = 358,
    kProfileBronze = 520,
    kProfileSilver = 528,
    kProfileGold = 536,
    kProfileBestIQ = 544,
    kProfileLastIQ = 548,
    kProfileCertificates = 552,
    kProfileCertificateCount = 1992,
};

// A certificate decoded from the image.
struct ProfileCertificate
{
    char16_t name[kCertificateNameUnits + 1] = {};
    CalendarDate date;
    int32_t score = 0;
};

struct ProfileSaveRecord
{
    // Certificates cleared (unset date, score 0, no name), then Reset.
    ProfileSaveRecord();

    void SetName(const char16_t* text);
    bool IsNameSet() const { return bytes[kProfileNameSet] != 0; }
    char16_t GetNameUnit(int32_t index) const;

    bool IsGamePlayed(int32_t id) const;
    void MarkGamePlayed(int32_t id);
    bool IsIntroSeen(int32_t id) const;
    void MarkIntroSeen(int32_t id);
    void ClearGamesPlayed(); // leaves the changed byte
    void ClearIntrosSeen();  // leaves the changed byte

    int32_t GetLevelsPassed(int32_t category) const;
    void SetLevelsPassed(int32_t category, int32_t count);
    int32_t GetLevelScore(int32_t category, int32_t level) const;
    void RecordLevelScore(int32_t category, int32_t level, int32_t score); // keeps the maximum
    int32_t GetLevelStars(int32_t category, int32_t level) const;
    void ClearNewLevel(int32_t category);
    int32_t TotalStars() const; // 0..300

    int32_t GetCoachScore(int32_t id, int32_t tier) const;
    void RecordCoachScore(int32_t id, int32_t tier, int32_t score); // keeps the maximum
    bool HasBronze(int32_t id) const;
    bool HasSilver(int32_t id) const;
    bool HasGold(int32_t id) const;
    int32_t GetMedal(int32_t id) const;        // 3 gold, 2 silver, 1 bronze, 0 none
    void AwardMedal(int32_t id, int32_t tier); // tier 1..3; other tiers change nothing
    int32_t MedalTotal() const;                // medal bits of games 3..29: 0..81

    int32_t GetBestIQ() const; // 0 when none
    int32_t GetLastIQ() const; // -1 when none
    // Last and best score, and a certificate of today under the first local user's name.
    void RecordTestResult(int32_t score);
    // The same with the name and date given.
    void RecordTestResult(int32_t score, const char16_t* name, const CalendarDate& date);
    int32_t GetCertificateCount() const;
    ProfileCertificate GetCertificate(int32_t index) const; // empty outside 0..count-1
    void RemoveCertificate(int32_t index);

    // Best and last IQ -1; games, coach, solo, name cleared; no certificates; changed. The certificate
    // entries stay as they are.
    void Reset();

    bool IsChanged() const { return bytes[kProfileChanged] != 0; }
    void SetChanged(bool changed) { bytes[kProfileChanged] = changed ? 1 : 0; }

    // A record read from a file: certificate count to 0..10, levels passed to 0..20, every name
    // terminated. Answers a bit per field mended (see ProfileMend).
    uint32_t Mend();

    uint8_t bytes[kProfileRecordSize];

  private:
    int32_t ReadInt32(size_t offset) const;
    void WriteInt32(size_t offset, int32_t value);
    int32_t ReadInt16(size_t offset) const;
    void WriteInt16(size_t offset, int32_t value);
    void WriteCertificate(int32_t index, const ProfileCertificate& certificate);
};

enum ProfileMend : uint32_t
{
    kMendCertificateCount = 0x1,
    kMendLevelsPassed = 0x2,
    kMendName = 0x4,
    kMendCertificateName = 0x8,
};

static_assert(sizeof(ProfileSaveRecord) == kProfileRecordSize, "the record is its image");

// The stored order of a category number; -1 outside 0..4.
int32_t ProfileCategorySlot(int32_t category);
