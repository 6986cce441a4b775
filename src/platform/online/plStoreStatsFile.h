// The local service's stats file "OnlineStats.dat": one section per user id, read as outside input.
//
// Layout, little-endian: "KOST", u32 version (1), u32 section count; each section u64 user id, u32 payload
// length, payload. Payload: u32 achievement count, each {u8 name length 1..127, name, u8 achieved 0/1},
// then bytes kept as they are for later users of the section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PL_STATS_VERSION = 1;
constexpr uint32_t PL_STATS_MAX_SECTIONS = 4096;
constexpr uint32_t PL_STATS_MAX_ACHIEVEMENTS = 1024;
constexpr uint32_t PL_STATS_MAX_FILE = 4u << 20;
constexpr uint32_t PL_STATS_MAX_NAME = 127;

struct PlStoreAchievement
{
    std::string name;
    bool achieved = false;
};

struct PlStoreSection
{
    uint64_t userId = 0;
    bool valid = false;           // a refused section is kept whole in raw and written back unchanged
    std::vector<uint8_t> raw;     // the payload as read
    std::vector<PlStoreAchievement> achievements;
    std::vector<uint8_t> trailing; // payload bytes after the achievements
};

// Decodes a whole file image. False (one log line) when the header is refused; sections that do not
// decode are refused one by one and kept; a section running past the end ends the read.
bool plStoreDecodeStats(const uint8_t* data, size_t size, std::vector<PlStoreSection>* sections);
std::vector<uint8_t> plStoreEncodeStats(const std::vector<PlStoreSection>& sections);
std::vector<uint8_t> plStoreEncodeSectionPayload(const std::vector<PlStoreAchievement>& achievements,
                                                 const std::vector<uint8_t>& trailing);

// A user's boards, kept in the section's trailing bytes: "KOBD", u8 persona length 0..63, persona, u32 board
// count (at most PL_BOARDS_MAX), each {u8 name length 1..127, name, i32 score}.
constexpr uint32_t PL_BOARDS_MAX = 64;
constexpr uint32_t PL_BOARDS_MAX_PERSONA = 63;

struct PlStoreBoardScore
{
    std::string board;
    int32_t score = 0;
};

struct PlStoreBoardUser
{
    uint64_t userId = 0;
    std::string persona;
    std::vector<PlStoreBoardScore> scores;
};

// False when the bytes are not a board block or do not check.
bool plStoreDecodeBoards(const std::vector<uint8_t>& trailing, PlStoreBoardUser* out);
std::vector<uint8_t> plStoreEncodeBoards(const PlStoreBoardUser& user);
// Every user's boards in the file (sections without a board block are skipped). False only when the
// file exists and cannot be read.
bool plStoreLoadBoards(const std::string& folder, std::vector<PlStoreBoardUser>* out);
// Re-reads the file under its lock and replaces the user's board block, keeping the section's
// achievements as they are in the file.
bool plStoreSaveUserBoards(const std::string& folder, const PlStoreBoardUser& user);

// "<folder>/OnlineStats.dat".
std::string plStoreStatsPath(const std::string& folder);
// The user's achievements from the file (empty when the file or the section is missing or refused; found,
// when given, says whether the section was there). False only when the file exists and cannot be read.
bool plStoreLoadUserStats(const std::string& folder, uint64_t userId, std::vector<PlStoreAchievement>* out,
                          bool* found = nullptr);
// Re-reads the file under its lock, replaces the user's section and writes a temporary file that is
// renamed over the old one. Other users' sections, refused ones too, are written back as read.
bool plStoreSaveUserStats(const std::string& folder, uint64_t userId,
                          const std::vector<PlStoreAchievement>& achievements);
