// The local store service: instances and identities, callback order, and the stats file as outside input.
#include "OnlineTestSupport.h"

#include "platform/online/plStoreStatsFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace onlinetest
{
namespace
{
// Adds raw reads and writes of the stats file, so tests can plant malformed images and inspect
// what the service wrote.
class StoreServiceTest : public OnlineTest
{
  protected:
    // A missing file yields an empty vector, which StoreFailureWritesNothing relies on.
    std::vector<uint8_t> ReadFile() const
    {
        std::ifstream in(plStoreStatsPath(folder), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::vector<uint8_t>& image) const
    {
        // Truncates so a shorter image fully replaces a longer one.
        std::ofstream out(plStoreStatsPath(folder), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // Requests the stats and delivers the 1101 that follows.
    static void Load(PlStoreService& s)
    {
        // Achievement calls are refused until this request has run, as StatsNeedARequestFirst
        // checks.
        ASSERT_TRUE(s.RequestCurrentStats());
        s.RunCallbacks();
    }
};

// Little-endian: 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Low word first, so the eight bytes stay little-endian overall.
void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

// Twelve bytes: the mark, version 1 and the section count as given, which need not match the
// sections that follow.
std::vector<uint8_t> Header(uint32_t sections)
{
    std::vector<uint8_t> out = {'K', 'O', 'S', 'T'};
    Put32(out, 1);
    Put32(out, sections);
    return out;
}

// Frames one section as an eight-byte user id, a four-byte payload length and the payload.
void Section(std::vector<uint8_t>& out, uint64_t user, const std::vector<uint8_t>& payload)
{
    Put64(out, user);
    Put32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// A four-byte entry count, then per entry a length byte, the name and the achieved byte; {"ACH",
// 1} gives 01 00 00 00 03 'A' 'C' 'H' 01.
std::vector<uint8_t> Payload(const std::vector<std::pair<std::string, uint8_t>>& entries)
{
    std::vector<uint8_t> out;
    Put32(out, uint32_t(entries.size()));
    for (const auto& [name, achieved] : entries)
    {
        out.push_back(uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(achieved);
    }
    return out;
}

// Logs its name on each delivery, and name#handle for call results, so tests can compare the order
// of dispatch.
class RecordingCallback final : public StoreCallbackBase
{
  public:
    explicit RecordingCallback(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void Run(const void*) override { log->push_back(name); }
    void RunResult(const void*, bool, uint64_t call) override
    {
        log->push_back(std::string(name) + "#" + std::to_string(call));
    }
    std::vector<std::string>* log;
    const char* name;
};

TEST_F(StoreServiceTest, TwoInstancesShareOneSaveFolder)
{
    // Both instances are built from the same Config(), so they share one save folder.
    auto a = std::make_unique<PlStoreService>(Config());
    auto b = std::make_unique<PlStoreService>(Config());
    ASSERT_TRUE(a->IsValid());
    ASSERT_TRUE(b->IsValid());
    EXPECT_NE(a->InstanceSlot(), b->InstanceSlot());
    EXPECT_NE(a->GetSteamID(), b->GetSteamID()); // two processes of one OS user are two users
    const uint64_t idA = a->GetSteamID();
    Load(*a);
    Load(*b);
    EXPECT_TRUE(a->SetAchievement("ACHIEVEMENT_00_3_IS_THE_MAGIC_NUMBER"));
    EXPECT_TRUE(a->StoreStats());
    EXPECT_TRUE(b->SetAchievement("ACHIEVEMENT_04_GOING_FOR_GOLD"));
    EXPECT_TRUE(b->StoreStats());

    // B's write kept A's section; A sees its own store after re-reading.
    bool achieved = false;
    Load(*a);
    ASSERT_TRUE(a->GetAchievement("ACHIEVEMENT_00_3_IS_THE_MAGIC_NUMBER", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(a->GetAchievement("ACHIEVEMENT_04_GOING_FOR_GOLD", &achieved));
    EXPECT_FALSE(achieved);

    // A restart takes the first slot again: same id, same section.
    const int32_t slotA = a->InstanceSlot();
    // Destroying the first instance frees its slot for the next one made.
    a.reset();
    auto again = std::make_unique<PlStoreService>(Config());
    ASSERT_EQ(again->InstanceSlot(), slotA);
    EXPECT_EQ(again->GetSteamID(), idA);
    Load(*again);
    ASSERT_TRUE(again->GetAchievement("ACHIEVEMENT_00_3_IS_THE_MAGIC_NUMBER", &achieved));
    EXPECT_TRUE(achieved);
}

TEST_F(StoreServiceTest, StatsNeedARequestFirst)
{
    PlStoreService s(Config());
    bool achieved = true;
    EXPECT_FALSE(s.GetAchievement("X", &achieved));
    EXPECT_FALSE(s.SetAchievement("X"));
    EXPECT_FALSE(s.StoreStats());
    // With loggedOn false the stats request itself is refused.
    s.loggedOn = false;
    EXPECT_FALSE(s.RequestCurrentStats());
    s.loggedOn = true;
    Load(s);
    EXPECT_FALSE(s.SetAchievement(""));
    // A name of 128 characters is refused and one of 127 accepted.
    EXPECT_FALSE(s.SetAchievement(std::string(128, 'N').c_str()));
    EXPECT_TRUE(s.SetAchievement(std::string(127, 'N').c_str()));
}

TEST_F(StoreServiceTest, CallbacksAndCallResultsInPostingOrder)
{
    std::vector<std::string> log;
    RecordingCallback first(&log, "331a"), second(&log, "331b"), other(&log, "333"), result(&log, "r");
    PlStoreService s(Config());
    SteamAPI_RegisterCallback(&first, 331);
    SteamAPI_RegisterCallback(&second, 331);
    SteamAPI_RegisterCallback(&other, 333);
    // Matches the id posted below, so this recorder can receive those call results.
    result.callbackId = 1104;
    GameOverlayActivated_t overlay{1};
    GameLobbyJoinRequested_t join{};
    s.PostCallback(333, &join, sizeof(join));
    const uint64_t call = s.PostCallResult(1104, &overlay, sizeof(overlay));
    // Same id posted again: it gets its own handle, but no result is ever registered for it, so it
    // logs nothing.
    const uint64_t unclaimed = s.PostCallResult(1104, &overlay, sizeof(overlay));
    s.PostCallback(331, &overlay, sizeof(overlay));
    EXPECT_NE(call, 0u);
    EXPECT_NE(call, unclaimed);
    // Registered after posting, yet still delivered, because nothing is dispatched before
    // RunCallbacks.
    SteamAPI_RegisterCallResult(&result, call);
    EXPECT_TRUE(log.empty()); // nothing outside RunCallbacks
    s.RunCallbacks();
    // Dispatch follows posting order (333, then the call result, then 331), and the two 331
    // listeners run in the order they registered.
    const std::vector<std::string> expected = {"333", "r#" + std::to_string(call), "331a", "331b"};
    EXPECT_EQ(log, expected);
    // A call result is delivered once, after which its registration flag is cleared.
    EXPECT_EQ(result.registrationFlags & STORE_CALLBACK_REGISTERED, 0);
    SteamAPI_UnregisterCallback(&first);
    SteamAPI_UnregisterCallback(&second);
    SteamAPI_UnregisterCallback(&other);
    log.clear();
    // After unregistering, a posted 331 reaches no one.
    s.PostCallback(331, &overlay, sizeof(overlay));
    s.RunCallbacks();
    EXPECT_TRUE(log.empty());
}

TEST_F(StoreServiceTest, OverlayOpensNothing)
{
    PlStoreService s(Config());
    s.ActivateGameOverlay("LobbyInvite");
    // The page name is only recorded in overlayPages.
    ASSERT_EQ(s.overlayPages.size(), 1u);
    EXPECT_EQ(s.overlayPages[0], "LobbyInvite");
    s.RunCallbacks(); // no 331 follows
}

TEST_F(StoreServiceTest, PersonaIsBoundedAndTerminated)
{
    PlStoreService s(Config());
    const char* persona = s.GetPersonaName();
    ASSERT_NE(persona, nullptr);
    EXPECT_GT(std::strlen(persona), 0u);
    EXPECT_LT(std::strlen(persona), 128u);
}

// headerOk is the decoder's return, sections the count it framed, validSections how many of those
// passed their checks.
struct MalformedCase
{
    const char* what;
    std::vector<uint8_t> image;
    bool headerOk;
    size_t sections;
    size_t validSections;
};

TEST_F(StoreServiceTest, MalformedFilesTable)
{
    const std::vector<uint8_t> good = Payload({{"ACH_A", 1}, {"ACH_B", 0}});
    std::vector<MalformedCase> cases;
    cases.push_back({"empty", {}, false, 0, 0});
    cases.push_back({"bad magic", {'K', 'O', 'S', 'X', 1, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0});
    {
        std::vector<uint8_t> v = Header(1);
        v[4] = 2;
        cases.push_back({"unknown version", v, false, 0, 0});
    }
    // A huge count with no bytes behind it fails the whole header rather than giving a partial
    // read.
    cases.push_back({"too many sections", Header(0xFFFFFFFF), false, 0, 0});
    {
        std::vector<uint8_t> v = Header(3);
        Section(v, 7, good);
        // The header claims 3 sections but only one follows: the header is still accepted and the
        // one section kept.
        cases.push_back({"fewer sections than counted", v, true, 1, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        Section(v, 7, good);
        Put64(v, 8);
        // Claims 0x7FFFFFFF payload bytes where only one follows, so this section is not framed
        // and only user 7 remains.
        Put32(v, 0x7FFFFFFF);
        v.push_back(1);
        cases.push_back({"section past the end", v, true, 1, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        std::vector<uint8_t> p;
        // An entry count of 0x10000000 with no entries behind it: framed, but refused.
        Put32(p, 0x10000000);
        Section(v, 8, p);
        Section(v, 7, good);
        cases.push_back({"achievement count too large", v, true, 2, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        Section(v, 8, Payload({{"", 1}}));
        Section(v, 7, good);
        cases.push_back({"empty name", v, true, 2, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        Section(v, 8, Payload({{std::string("AB\nC"), 1}}));
        Section(v, 7, good);
        cases.push_back({"control character in a name", v, true, 2, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        Section(v, 8, Payload({{"ACH", 2}}));
        Section(v, 7, good);
        // An achieved byte of 2 is refused.
        cases.push_back({"achieved byte 2", v, true, 2, 1});
    }
    {
        std::vector<uint8_t> v = Header(2);
        std::vector<uint8_t> p = Payload({{"ACHIEVEMENT", 1}});
        // Payload {"ACHIEVEMENT", 1} is 4 + 1 + 11 + 1 = 17 bytes; cut to 14, its length byte
        // still claims 11 name bytes while only 9 remain.
        p.resize(p.size() - 3); // name runs past the section
        Section(v, 8, p);
        Section(v, 7, good);
        cases.push_back({"name past the section", v, true, 2, 1});
    }
    {
        std::vector<uint8_t> v = Header(1);
        std::vector<uint8_t> p = good;
        p.insert(p.end(), {9, 9, 9});
        Section(v, 7, p);
        // Extra bytes after the entries inside a section still leave that section valid.
        cases.push_back({"trailing bytes kept", v, true, 1, 1});
    }
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Exact-size heap copies, so ASan sees any read past the image.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.image.size() + 1]);
        if (!c.image.empty())
            std::memcpy(copy.get(), c.image.data(), c.image.size());
        std::vector<PlStoreSection> sections;
        // Only image.size() is passed, so the spare byte of the copy is never within the decoder's
        // range.
        EXPECT_EQ(plStoreDecodeStats(copy.get(), c.image.size(), &sections), c.headerOk);
        EXPECT_EQ(sections.size(), c.sections);
        size_t valid = 0;
        for (const PlStoreSection& s : sections)
            valid += s.valid ? 1 : 0;
        EXPECT_EQ(valid, c.validSections);
        // Whatever else a case breaks, user 7 always carries the good payload and must decode to
        // it.
        for (const PlStoreSection& s : sections)
            if (s.userId == 7)
            {
                ASSERT_TRUE(s.valid);
                ASSERT_EQ(s.achievements.size(), 2u);
                EXPECT_EQ(s.achievements[0].name, "ACH_A");
                EXPECT_TRUE(s.achievements[0].achieved);
                EXPECT_FALSE(s.achievements[1].achieved);
            }
        // Framed sections, refused ones too, encode back byte for byte.
        if (c.headerOk && c.sections == 2)
        {
            // Only the cases with two framed sections are re-encoded; each holds one refused
            // section, whose raw bytes must come back unchanged.
            const std::vector<uint8_t> again = plStoreEncodeStats(sections);
            EXPECT_EQ(again, c.image);
        }
    }
}

TEST_F(StoreServiceTest, RefusedSectionsOfOthersSurviveAWrite)
{
    PlStoreService s(Config());
    const uint64_t me = s.GetSteamID();
    // Refused for its achieved byte of 2; written back, it must still hold exactly these bytes.
    std::vector<uint8_t> badOther = Payload({{"ACH", 2}});
    std::vector<uint8_t> image = Header(3);
    Section(image, 99, badOther);
    Section(image, me, Payload({{"", 0}})); // my own section is refused too
    Section(image, 98, Payload({{"OTHER", 1}}));
    WriteFile(image);
    Load(s);
    bool achieved = true;
    ASSERT_TRUE(s.GetAchievement("ACH", &achieved));
    EXPECT_FALSE(achieved); // nothing read from a refused section
    ASSERT_TRUE(s.SetAchievement("MINE"));
    // The store rewrites only this instance's own section; the others keep their place and bytes.
    ASSERT_TRUE(s.StoreStats());

    std::vector<uint8_t> written = ReadFile();
    std::vector<PlStoreSection> sections;
    ASSERT_TRUE(plStoreDecodeStats(written.data(), written.size(), &sections));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].userId, 99u);
    EXPECT_FALSE(sections[0].valid);
    EXPECT_EQ(sections[0].raw, badOther); // left as it is
    EXPECT_EQ(sections[1].userId, me);
    ASSERT_TRUE(sections[1].valid);
    ASSERT_EQ(sections[1].achievements.size(), 1u);
    EXPECT_EQ(sections[1].achievements[0].name, "MINE");
    EXPECT_EQ(sections[2].userId, 98u);
    EXPECT_TRUE(sections[2].valid);
}

TEST_F(StoreServiceTest, UnreadableFileIsMovedAsideNotOverwritten)
{
    // Thirteen bytes without the stats mark, so the whole file fails to decode.
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 's', 't', 'a', 't', 's', '!', '!', '!', '!'};
    WriteFile(junk);
    PlStoreService s(Config());
    Load(s);
    ASSERT_TRUE(s.SetAchievement("ACH_A"));
    ASSERT_TRUE(s.StoreStats());
    // The refused file is renamed with a ".refused" suffix and must still hold the original bytes.
    std::ifstream aside(plStoreStatsPath(folder) + ".refused", std::ios::binary);
    const std::vector<uint8_t> kept((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(kept, junk);
    std::vector<PlStoreSection> sections;
    const std::vector<uint8_t> written = ReadFile();
    ASSERT_TRUE(plStoreDecodeStats(written.data(), written.size(), &sections));
    // The rewritten file holds just this instance's section.
    EXPECT_EQ(sections.size(), 1u);
}

TEST_F(StoreServiceTest, StoreFailureWritesNothing)
{
    PlStoreService s(Config());
    Load(s);
    // With statsStoredResult set to 3, StoreStats is still accepted below, yet nothing reaches the
    // disk.
    s.statsStoredResult = 3;
    ASSERT_TRUE(s.SetAchievement("ACH_A"));
    ASSERT_TRUE(s.StoreStats());
    EXPECT_TRUE(ReadFile().empty());
}
} // namespace
} // namespace onlinetest
