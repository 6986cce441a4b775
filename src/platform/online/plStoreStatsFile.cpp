// Reading and writing the local service's stats file; every count, length and name is checked.
#include "platform/online/plStoreStatsFile.h"

#include "platform/online/plStoreService.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// Compared with the first four bytes of a stats image by plStoreDecodeStats and written first by
// plStoreEncodeStats.
const uint8_t kStatsMagic[4] = {'K', 'O', 'S', 'T'};

// Reads four bytes as little-endian, lowest byte first: bytes 01 02 00 00 give 513. The caller
// must already know that four bytes remain.
uint32_t StatsLoad32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Low word from the first four bytes, high word from the next four, which matches the order
// StatsPut64 writes.
uint64_t StatsLoad64(const uint8_t* p)
{
    return uint64_t(StatsLoad32(p)) | uint64_t(StatsLoad32(p + 4)) << 32;
}

// Appends v as four little-endian bytes and is the inverse of StatsLoad32.
void StatsPut32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Low half first, so StatsLoad64 reads the same value back.
void StatsPut64(std::vector<uint8_t>& out, uint64_t v)
{
    StatsPut32(out, uint32_t(v));
    StatsPut32(out, uint32_t(v >> 32));
}

// Printable bytes only: names go back into logs and the game's achievement look-up.
bool StatsNameOk(const uint8_t* p, uint32_t length)
{
    // A name must fit the one-byte length field and stay within PL_STATS_MAX_NAME, and empty names
    // are refused too.
    if (length == 0 || length > PL_STATS_MAX_NAME)
        return false;
    // Bytes 0x80 and above pass, so only C0 control bytes and DEL are refused.
    for (uint32_t i = 0; i < length; ++i)
        if (p[i] < 0x20 || p[i] == 0x7F)
            return false;
    return true;
}

// Splits section->raw into achievements and trailing bytes. On false the caller clears both, so
// any partial results left here do not matter. Example: raw 01 00 00 00, 03, 'a' 'b' 'c', 01 gives
// one achievement "abc" marked achieved and an empty trailing.
bool DecodeSectionPayload(PlStoreSection* section)
{
    const std::vector<uint8_t>& p = section->raw;
    if (p.size() < 4)
        return false;
    const uint32_t count = StatsLoad32(p.data());
    if (count > PL_STATS_MAX_ACHIEVEMENTS)
        return false;
    // Every check below keeps at within p.size(), so p.size() - at never wraps.
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A count larger than the entries actually present stops here instead of reading past the
        // end.
        if (at >= p.size())
            return false;
        const uint32_t length = p[at++];
        // The name must fit and leave one more byte for the achieved flag. With 10 bytes, at 5 and
        // length 4, one byte is left and the entry is accepted; length 5 is refused.
        if (length > p.size() - at || p.size() - at - length < 1 || !StatsNameOk(&p[at], length))
            return false;
        PlStoreAchievement entry;
        entry.name.assign(reinterpret_cast<const char*>(&p[at]), length);
        at += length;
        const uint8_t achieved = p[at++];
        // Only 0 and 1 are accepted, so re-encoding writes back the same byte.
        if (achieved > 1)
            return false;
        entry.achieved = achieved == 1;
        section->achievements.push_back(std::move(entry));
    }
    // Whatever follows the last achievement is kept byte for byte, and plStoreLoadBoards reads the
    // board block from it.
    section->trailing.assign(p.begin() + ptrdiff_t(at), p.end());
    return true;
}

// Returns true with missing set when the file does not exist, so callers treat a first run as an
// empty file. Any other open failure, a read error or an oversized file returns false.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, bool* missing)
{
    *missing = false;
    out->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        *missing = errno == ENOENT;
        return *missing;
    }
    uint8_t buffer[16384];
    size_t got = 0;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
    {
        // Checked before appending, so out never grows past PL_STATS_MAX_FILE; callers stop on the
        // false return.
        if (out->size() + got > PL_STATS_MAX_FILE)
        {
            plStoreLog("online stats: \"%s\" is larger than %u bytes; refused", path.c_str(), PL_STATS_MAX_FILE);
            ok = false;
            break;
        }
        out->insert(out->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

// Writes image to a per-process temporary file next to path and renames it over path, so a reader
// sees either the old file or the whole new one.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& image)
{
    char temp[4096];
    // A truncated name would point at a different file, so overlong paths are refused.
    if (std::snprintf(temp, sizeof(temp), "%s.%ld.tmp", path.c_str(), long(getpid())) >= int(sizeof(temp)))
        return false;
    // O_NOFOLLOW refuses a symbolic link at the temporary name, mode 0600 gives access to the
    // owner only, and O_TRUNC clears anything left at that name.
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < image.size())
    {
        // write may store fewer bytes than asked, so the loop continues from done until every byte
        // is written.
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        // An interrupted write is retried, and any other error or a zero return ends the loop with
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // fsync runs before the rename, so the contents are on disk before the new name points at
    // them.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failure so the descriptor is released, and its result still counts.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp, path.c_str()) == 0;
    // The temporary file is removed on any failure, and the old file stays in place.
    if (!ok)
        ::unlink(temp);
    return ok;
}

// Holds "<folder>/OnlineStats.lock" while a process reads, changes and writes the file.
class StatsFileLock
{
  public:
    // The lock is taken on a separate file, not on OnlineStats.dat. WriteFileReplacing renames a
    // new file over the data file, so a lock held on the old data file would not cover the next
    // opener.
    explicit StatsFileLock(const std::string& folder)
    {
        const std::string path = folder + "/OnlineStats.lock";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // flock is retried when a signal interrupts it, and it blocks until no other process holds
        // the lock.
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as this object.
    ~StatsFileLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    StatsFileLock(const StatsFileLock&) = delete;
    StatsFileLock& operator=(const StatsFileLock&) = delete;

  private:
    // Stays -1 when the lock file could not be opened, and the destructor then has nothing to
    // close.
    int fd = -1;
};
// First four bytes of a board block inside a section's trailing bytes.
const uint8_t kBoardsMagic[4] = {'K', 'O', 'B', 'D'};
} // namespace

// Both output fields are cleared first. On false they may still hold what was decoded before the
// failing check.
bool plStoreDecodeBoards(const std::vector<uint8_t>& p, PlStoreBoardUser* out)
{
    out->persona.clear();
    out->scores.clear();
    // Nine bytes is the smallest block: the magic, a persona length byte of 0 and a four-byte
    // board count.
    if (p.size() < 9 || std::memcmp(p.data(), kBoardsMagic, 4) != 0)
        return false;
    size_t at = 4;
    const uint32_t personaLength = p[at++];
    // The persona and the four-byte count must both fit after the length byte.
    if (personaLength > PL_BOARDS_MAX_PERSONA || p.size() - at < size_t(personaLength) + 4)
        return false;
    // Persona bytes are checked like names, but a length of 0 is allowed here.
    for (uint32_t i = 0; i < personaLength; ++i)
        if (p[at + i] < 0x20 || p[at + i] == 0x7F)
            return false;
    out->persona.assign(reinterpret_cast<const char*>(&p[at]), personaLength);
    at += personaLength;
    const uint32_t count = StatsLoad32(&p[at]);
    at += 4;
    // The count is checked before any entry is read.
    if (count > PL_BOARDS_MAX)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (at >= p.size())
            return false;
        const uint32_t length = p[at++];
        // The name must fit and leave four bytes for the score.
        if (length > p.size() - at || p.size() - at - length < 4 || !StatsNameOk(&p[at], length))
            return false;
        PlStoreBoardScore score;
        score.board.assign(reinterpret_cast<const char*>(&p[at]), length);
        at += length;
        // The unsigned word is read back as a signed score, so FF FF FF FF gives -1.
        score.score = int32_t(StatsLoad32(&p[at]));
        at += 4;
        out->scores.push_back(std::move(score));
    }
    // Any bytes after the last board make the whole block refused.
    return at == p.size();
}

// Produces a block that plStoreDecodeBoards accepts. The persona is cut to PL_BOARDS_MAX_PERSONA
// bytes with control bytes replaced by '?', and boards with bad names or beyond PL_BOARDS_MAX are
// dropped.
std::vector<uint8_t> plStoreEncodeBoards(const PlStoreBoardUser& user)
{
    std::vector<uint8_t> out(kBoardsMagic, kBoardsMagic + 4);
    size_t personaLength = 0;
    // Computes the smaller of the persona size and PL_BOARDS_MAX_PERSONA.
    while (personaLength < user.persona.size() && personaLength < PL_BOARDS_MAX_PERSONA)
        ++personaLength;
    out.push_back(uint8_t(personaLength));
    for (size_t i = 0; i < personaLength; ++i)
    {
        const uint8_t c = uint8_t(user.persona[i]);
        out.push_back(c < 0x20 || c == 0x7F ? uint8_t('?') : c);
    }
    // The count is written as zero and patched after the loop, because skipped boards make it
    // differ from scores.size().
    const size_t countAt = out.size();
    StatsPut32(out, 0);
    uint32_t count = 0;
    for (const PlStoreBoardScore& s : user.scores)
    {
        // The size check comes before the uint32_t cast and the one-byte length, so neither can
        // truncate.
        if (count == PL_BOARDS_MAX || s.board.empty() || s.board.size() > PL_STATS_MAX_NAME ||
            !StatsNameOk(reinterpret_cast<const uint8_t*>(s.board.data()), uint32_t(s.board.size())))
            continue;
        out.push_back(uint8_t(s.board.size()));
        out.insert(out.end(), s.board.begin(), s.board.end());
        StatsPut32(out, uint32_t(s.score));
        ++count;
    }
    for (int i = 0; i < 4; ++i)
        out[countAt + size_t(i)] = uint8_t(count >> (8 * i));
    return out;
}

// Returns false only for a refused header or section count. Damaged sections are kept as refused.
// A truncated section ends the loop and the call still returns true, with only the sections read
// before it.
bool plStoreDecodeStats(const uint8_t* data, size_t size, std::vector<PlStoreSection>* sections)
{
    sections->clear();
    // Twelve bytes cover the magic, the version and the section count.
    if (size < 12 || std::memcmp(data, kStatsMagic, 4) != 0 || StatsLoad32(data + 4) != PL_STATS_VERSION)
    {
        plStoreLog("online stats: file header refused");
        return false;
    }
    const uint32_t count = StatsLoad32(data + 8);
    if (count > PL_STATS_MAX_SECTIONS)
    {
        plStoreLog("online stats: %u sections refused", count);
        return false;
    }
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each section header is a 64-bit user id and a 32-bit payload length. at never exceeds
        // size, so the subtraction cannot wrap.
        if (size - at < 12)
        {
            plStoreLog("online stats: section %u of %u missing; the rest is dropped", i, count);
            break;
        }
        const uint64_t user = StatsLoad64(data + at);
        const uint32_t length = StatsLoad32(data + at + 8);
        at += 12;
        // The length is compared with what is left instead of being added to at, so a length near
        // 4 GiB cannot overflow.
        if (length > size - at)
        {
            plStoreLog("online stats: section %u runs past the end of the file; the rest is dropped", i);
            break;
        }
        PlStoreSection section;
        section.userId = user;
        section.raw.assign(data + at, data + at + length);
        at += length;
        // raw is always filled, so plStoreEncodeStats can write a refused section back unchanged.
        section.valid = DecodeSectionPayload(&section);
        if (!section.valid)
        {
            // Partial results of DecodeSectionPayload are dropped, so a refused section carries
            // only raw.
            section.achievements.clear();
            section.trailing.clear();
            plStoreLog("online stats: section %u (user %llu) refused and kept as it is", i,
                       static_cast<unsigned long long>(user));
        }
        sections->push_back(std::move(section));
    }
    return true;
}

// Inverse of DecodeSectionPayload: a count placeholder, then length-prefixed names each with a 0/1
// flag, then trailing unchanged. Empty or overlong names and entries past
// PL_STATS_MAX_ACHIEVEMENTS are skipped, and the count is patched to the number actually written.
std::vector<uint8_t> plStoreEncodeSectionPayload(const std::vector<PlStoreAchievement>& achievements,
                                                 const std::vector<uint8_t>& trailing)
{
    std::vector<uint8_t> out;
    uint32_t count = 0;
    StatsPut32(out, 0);
    for (const PlStoreAchievement& a : achievements)
    {
        if (count == PL_STATS_MAX_ACHIEVEMENTS || a.name.empty() || a.name.size() > PL_STATS_MAX_NAME)
            continue;
        out.push_back(uint8_t(a.name.size()));
        out.insert(out.end(), a.name.begin(), a.name.end());
        out.push_back(a.achieved ? 1 : 0);
        ++count;
    }
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(count >> (8 * i));
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

// Valid sections are re-encoded from their decoded fields and refused ones copy raw, so a round
// trip keeps bytes this code could not read.
std::vector<uint8_t> plStoreEncodeStats(const std::vector<PlStoreSection>& sections)
{
    std::vector<uint8_t> out(kStatsMagic, kStatsMagic + 4);
    StatsPut32(out, PL_STATS_VERSION);
    // Every section in the vector is written, so this count matches the sections that follow.
    StatsPut32(out, uint32_t(sections.size()));
    for (const PlStoreSection& s : sections)
    {
        const std::vector<uint8_t> payload =
            s.valid ? plStoreEncodeSectionPayload(s.achievements, s.trailing) : s.raw;
        StatsPut64(out, s.userId);
        StatsPut32(out, uint32_t(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

std::string plStoreStatsPath(const std::string& folder)
{
    return folder + "/OnlineStats.dat";
}

// The lock keeps this read from interleaving with a save in another process. Only the first valid
// section for userId is used. A refused header is treated like a missing file, so the call still
// returns true.
bool plStoreLoadUserStats(const std::string& folder, uint64_t userId, std::vector<PlStoreAchievement>* out,
                          bool* found)
{
    out->clear();
    if (found)
        *found = false;
    StatsFileLock lock(folder);
    std::vector<uint8_t> image;
    bool missing = false;
    if (!ReadWholeFile(plStoreStatsPath(folder), &image, &missing))
        return false;
    if (missing)
        return true;
    std::vector<PlStoreSection> sections;
    if (!plStoreDecodeStats(image.data(), image.size(), &sections))
        return true;
    for (const PlStoreSection& s : sections)
        if (s.userId == userId && s.valid)
        {
            *out = s.achievements;
            if (found)
                *found = true;
            break;
        }
    return true;
}

// The read, the change and the write all happen under one lock, so a save by another process
// cannot land between this read and this rename and be lost.
bool plStoreSaveUserStats(const std::string& folder, uint64_t userId,
                          const std::vector<PlStoreAchievement>& achievements)
{
    const std::string path = plStoreStatsPath(folder);
    StatsFileLock lock(folder);
    std::vector<uint8_t> image;
    bool missing = false;
    if (!ReadWholeFile(path, &image, &missing))
        return false;
    std::vector<PlStoreSection> sections;
    // A file that exists but has a refused header is renamed to path.refused, and if that rename
    // fails nothing is written.
    if (!missing && !plStoreDecodeStats(image.data(), image.size(), &sections))
    {
        // An unreadable file is moved aside, never overwritten.
        const std::string aside = path + ".refused";
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            return false;
        plStoreLog("online stats: unreadable \"%s\" moved to \"%s\"", path.c_str(), aside.c_str());
        // The save then starts from an empty file that will hold only this user's section.
        sections.clear();
    }
    PlStoreSection mine;
    mine.userId = userId;
    mine.valid = true;
    // trailing stays empty unless the user's existing valid section supplies it, which keeps that
    // user's board block.
    mine.achievements = achievements;
    bool placed = false;
    std::vector<PlStoreSection> kept;
    // Sections keep their file order, and the user's section stays where it was.
    for (PlStoreSection& s : sections)
    {
        if (s.userId != userId)
        {
            kept.push_back(std::move(s));
            continue;
        }
        // Later sections with the same user id are dropped, so the saved user ends up with one
        // section.
        if (placed)
            continue;
        // A refused section's trailing bytes are not used, so the section is replaced whole, board
        // block included.
        if (s.valid)
            mine.trailing = s.trailing;
        else
            plStoreLog("online stats: user %llu's refused section replaced",
                       static_cast<unsigned long long>(userId));
        kept.push_back(mine);
        placed = true;
    }
    // A user with no section yet is appended at the end.
    if (!placed)
        kept.push_back(mine);
    return WriteFileReplacing(path, plStoreEncodeStats(kept));
}

// Collects the board blocks of valid sections. Sections with no trailing bytes are skipped, and so
// are blocks that do not decode, which also get a log line.
bool plStoreLoadBoards(const std::string& folder, std::vector<PlStoreBoardUser>* out)
{
    out->clear();
    StatsFileLock lock(folder);
    std::vector<uint8_t> image;
    bool missing = false;
    if (!ReadWholeFile(plStoreStatsPath(folder), &image, &missing))
        return false;
    if (missing)
        return true;
    std::vector<PlStoreSection> sections;
    if (!plStoreDecodeStats(image.data(), image.size(), &sections))
        return true;
    for (const PlStoreSection& s : sections)
    {
        PlStoreBoardUser user;
        if (!s.valid || s.trailing.empty())
            continue;
        if (!plStoreDecodeBoards(s.trailing, &user))
        {
            plStoreLog("online stats: user %llu's boards refused", static_cast<unsigned long long>(s.userId));
            continue;
        }
        user.userId = s.userId;
        out->push_back(std::move(user));
    }
    return true;
}

// Mirrors plStoreSaveUserStats for the trailing bytes: the user's achievements in the file are
// kept, and only the board block is replaced.
bool plStoreSaveUserBoards(const std::string& folder, const PlStoreBoardUser& user)
{
    const std::string path = plStoreStatsPath(folder);
    StatsFileLock lock(folder);
    std::vector<uint8_t> image;
    bool missing = false;
    if (!ReadWholeFile(path, &image, &missing))
        return false;
    std::vector<PlStoreSection> sections;
    if (!missing && !plStoreDecodeStats(image.data(), image.size(), &sections))
    {
        const std::string aside = path + ".refused";
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            return false;
        plStoreLog("online stats: unreadable \"%s\" moved to \"%s\"", path.c_str(), aside.c_str());
        sections.clear();
    }
    bool placed = false;
    std::vector<PlStoreSection> kept;
    for (PlStoreSection& s : sections)
    {
        if (s.userId != user.userId)
        {
            kept.push_back(std::move(s));
            continue;
        }
        if (placed)
            continue;
        // A refused section has no decoded achievements, so it becomes valid with none.
        if (!s.valid)
        {
            plStoreLog("online stats: user %llu's refused section replaced",
                       static_cast<unsigned long long>(user.userId));
            s.achievements.clear();
            s.valid = true;
        }
        // Any earlier trailing bytes are replaced, whether or not they held a board block.
        s.trailing = plStoreEncodeBoards(user);
        kept.push_back(std::move(s));
        placed = true;
    }
    if (!placed)
    {
        // A new section has no achievements and only the board block.
        PlStoreSection mine;
        mine.userId = user.userId;
        mine.valid = true;
        mine.trailing = plStoreEncodeBoards(user);
        kept.push_back(std::move(mine));
    }
    return WriteFileReplacing(path, plStoreEncodeStats(kept));
}
