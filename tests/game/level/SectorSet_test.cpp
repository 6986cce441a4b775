// The sectors of the game level: which sector each game is played in, and the counted loading,
// merging and unloading of the sector set over a recording loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/SectorHide.h"
#include "game/level/SectorSet.h"
#include "game/level/SectorTable.h"
#include "support/LogCapture.h"

namespace
{
// What the set asked of each loader, in order, and the state it would be in.
struct SectorLoaderRecord
{
    // Every call the set made, in order. The destructor adds "destroy", and because the test owns
    // the record, a deleted loader's history can still be read.
    std::vector<std::string> calls;
    std::string sectorName;
    std::string packagePath;
    // Starts idle. Open moves it to loading, Attach to loaded, Merge to merged, and Close back to
    // idle.
    int32_t state = SectorLoader::STATE_IDLE;
    // Cleared by a test to hold a sector in loading; set back to true, it lets the next Attach
    // finish the load.
    bool arrives = true; // the package finishes loading when asked
    // Reported through Failed; a failed sector keeps AllLoaded false without counting as still
    // loading.
    bool failed = false;
};

// Records are kept in the order loaders were made. Record(i) reads sector i's loader, so the tests
// rely on the set making one loader per sector in index order.
std::vector<SectorLoaderRecord*>& MadeSectorLoaderRecords()
{
    static std::vector<SectorLoaderRecord*> records;
    return records;
}

class RecordingSectorLoader : public SectorLoader
{
  public:
    // The record is registered here and freed only by ClearRecords, never by the loader.
    RecordingSectorLoader() : m_record(new SectorLoaderRecord()) { MadeSectorLoaderRecords().push_back(m_record); }
    ~RecordingSectorLoader() override { m_record->calls.push_back("destroy"); }
    void Configure(const char* sectorName, const char* packagePath, CFMode_World*) override
    {
        m_record->calls.push_back("configure");
        m_record->sectorName = sectorName;
        m_record->packagePath = packagePath;
    }
    void Open() override
    {
        m_record->calls.push_back("open");
        m_record->state = STATE_LOADING;
    }
    // A loading package becomes loaded only while arrives is set. Attach adds nothing to calls, so
    // polling leaves no trace there. For example, with arrives false the state stays loading and
    // Attach returns false.
    bool Attach() override
    {
        if (m_record->state == STATE_LOADING && m_record->arrives)
            m_record->state = STATE_LOADED;
        return m_record->state == STATE_LOADED || m_record->state == STATE_MERGED;
    }
    void Merge() override
    {
        m_record->calls.push_back("merge");
        m_record->state = STATE_MERGED;
    }
    void Close() override
    {
        m_record->calls.push_back("close");
        m_record->state = STATE_IDLE;
    }
    int32_t State() const override { return m_record->state; }
    bool Failed() const override { return m_record->failed; }

  private:
    SectorLoaderRecord* m_record;
};

// The factory handed to the set, which makes one recording loader per sector.
SectorLoader* MakeRecordingLoader()
{
    return new RecordingSectorLoader();
}

// In milliseconds; the set reads it through SetClock, so the test decides when ten seconds have
// passed.
float g_sectorClockMs = 0.0f;
float SectorTestClock()
{
    return g_sectorClockMs;
}

class SectorSetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearRecords();
        g_sectorClockMs = 0.0f;
        set = new SectorSet(MakeRecordingLoader);
        set->SetClock(SectorTestClock);
    }
    // The set is deleted first, since its loaders append "destroy" to records that must still
    // exist, and the records are freed afterwards.
    void TearDown() override
    {
        delete set;
        ClearRecords();
    }
    static void ClearRecords()
    {
        for (SectorLoaderRecord* r : MadeSectorLoaderRecords())
            delete r;
        MadeSectorLoaderRecords().clear();
    }
    SectorLoaderRecord& Record(int32_t index) { return *MadeSectorLoaderRecords()[size_t(index)]; }

    SectorSet* set = nullptr;
};

// Games 3 and 8 both map to sector 2, and game 4 maps to sector 10, matching the table tested
// below.
constexpr int32_t kFarmSector = 2;
constexpr int32_t kFarmGame = 3;
constexpr int32_t kOtherFarmGame = 8;
constexpr int32_t kMuseumGame = 4;
constexpr int32_t kMuseumSector = 10;
} // namespace

// Several games can share a sector. None of ids 0 to 39 maps to sector 13, which still has a table
// entry.
TEST(SectorTable, EveryGameIdToItsSector)
{
    const struct
    {
        int32_t gameId;
        int32_t sector;
    } cases[] = {{3, 2},  {6, 2},  {8, 2},  {4, 10},  {18, 10}, {5, 11}, {16, 11}, {22, 11}, {7, 1},
                 {17, 1}, {24, 1}, {9, 0},  {14, 0},  {10, 4},  {11, 8}, {13, 8},  {12, 12}, {15, 9},
                 {20, 9}, {25, 9}, {26, 9}, {19, 14}, {21, 7},  {23, 7}, {27, 3},  {28, 6},  {29, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(SectorForGame(c.gameId), c.sector) << "game " << c.gameId;
    // No game is played in the symbol sector.
    for (int32_t id = 0; id < 40; ++id)
        EXPECT_NE(SectorForGame(id), 13) << id;
}

// Each id without a sector returns kNoSector and logs a line that ends with that id.
TEST(SectorTable, AGameWithoutASectorIsLogged)
{
    for (int32_t id : {2, 0, 1, 30, -1})
    {
        LogCapture log;
        EXPECT_EQ(SectorForGame(id), kNoSector);
        EXPECT_NE(LogCapture::Text().find("sector index not found for game id " + std::to_string(id) + "\n"),
                  std::string::npos)
            << LogCapture::Text();
    }
}

// Indexes outside 0 to kSectorCount - 1 give a null entry.
TEST(SectorTable, NamesAndPackages)
{
    const struct
    {
        int32_t index;
        const char* sector;
        const char* package;
    } cases[] = {{0, "Sector_Canada", "packages\\Canada"},
                 {1, "Sector_ComicBook", "packages\\ComicBookOld"},
                 {2, "Sector_Farm", "packages\\Farm"},
                 {5, "Sector_Jungle_Japes", "packages\\JungleJapes"},
                 {6, "Sector_lineup", "packages\\LineUp"},
                 {7, "Sector_brick", "packages\\Brick"},
                 {13, "Sector_Divezedavorez", "packages\\Divezedavorez"},
                 {14, "Sector_ZooCapers", "packages\\ZooCapers"}};
    for (const auto& c : cases)
    {
        ASSERT_NE(SectorEntry(c.index), nullptr);
        EXPECT_STREQ(SectorEntry(c.index)->sectorName, c.sector);
        EXPECT_STREQ(SectorEntry(c.index)->packagePath, c.package);
    }
    EXPECT_EQ(SectorEntry(-1), nullptr);
    EXPECT_EQ(SectorEntry(kSectorCount), nullptr);
}

// Only the first acquire configures the loader with the table's names and opens it; later ones
// only count. An unmapped game counts nothing and calls no loader.
TEST_F(SectorSetTest, TheFirstAcquireLoadsTheSectorOnce)
{
    ASSERT_EQ(MadeSectorLoaderRecords().size(), size_t(kSectorCount));
    set->AcquireForGame(kFarmGame);
    set->AcquireForGame(kOtherFarmGame); // the same sector
    EXPECT_EQ(set->Count(kFarmSector), 2);
    EXPECT_EQ(Record(kFarmSector).calls, (std::vector<std::string>{"configure", "open"}));
    EXPECT_EQ(Record(kFarmSector).sectorName, "Sector_Farm");
    EXPECT_EQ(Record(kFarmSector).packagePath, "packages\\Farm");
    // A game without a sector changes nothing.
    set->AcquireForGame(2);
    for (int32_t i = 0; i < kSectorCount; ++i)
        if (i != kFarmSector)
        {
            EXPECT_EQ(set->Count(i), 0) << i;
            EXPECT_TRUE(Record(i).calls.empty()) << i;
        }
}

// Two acquires then two releases: the count goes 2, 1, 0, and only the release that reaches 0
// closes the merged sector.
TEST_F(SectorSetTest, TheLastReleaseClosesOnlyAMergedSector)
{
    set->AcquireForGame(kFarmGame);
    set->AcquireForGame(kFarmGame);
    ASSERT_TRUE(set->AllLoaded());
    set->ActivateLoaded();
    set->ReleaseForGame(kFarmGame);
    EXPECT_EQ(set->Count(kFarmSector), 1);
    EXPECT_EQ(Record(kFarmSector).state, SectorLoader::STATE_MERGED);
    set->ReleaseForGame(kFarmGame);
    EXPECT_EQ(set->Count(kFarmSector), 0);
    EXPECT_EQ(Record(kFarmSector).calls, (std::vector<std::string>{"configure", "open", "merge", "close"}));
    // Counts never go below 0, and a further release closes nothing more.
    set->ReleaseForGame(kFarmGame);
    EXPECT_EQ(set->Count(kFarmSector), 0);
    EXPECT_EQ(Record(kFarmSector).calls.size(), size_t(4));

    // A sector still loading is left to finish; the next reset closes it.
    Record(kMuseumSector).arrives = false;
    // Arrival is held back, so the sector is still loading when released. Only Reset then closes
    // it.
    set->AcquireForGame(kMuseumGame);
    set->ReleaseForGame(kMuseumGame);
    EXPECT_EQ(Record(kMuseumSector).state, SectorLoader::STATE_LOADING);
    set->Reset();
    EXPECT_EQ(Record(kMuseumSector).calls, (std::vector<std::string>{"configure", "open", "close"}));
}

// AllLoaded polls each acquired sector's loader. Letting the museum package arrive is enough for
// the next call to report everything loaded.
TEST_F(SectorSetTest, AllLoadedWaitsForEveryAcquiredSector)
{
    EXPECT_TRUE(set->AllLoaded()); // nothing acquired
    Record(kMuseumSector).arrives = false;
    set->AcquireForGame(kFarmGame);
    set->AcquireForGame(kMuseumGame);
    EXPECT_FALSE(set->AllLoaded());
    EXPECT_TRUE(set->AnyLoading());
    Record(kMuseumSector).arrives = true;
    EXPECT_TRUE(set->AllLoaded());
    EXPECT_FALSE(set->AnyLoading());
    // Activating merges each acquired sector once.
    set->ActivateLoaded();
    set->ActivateLoaded();
    EXPECT_EQ(Record(kFarmSector).calls, (std::vector<std::string>{"configure", "open", "merge"}));
    EXPECT_EQ(Record(kMuseumSector).calls, (std::vector<std::string>{"configure", "open", "merge"}));
}

// The warning appears at 10000 ms and not at 9999 ms, once only, however long the wait goes on.
TEST_F(SectorSetTest, ASectorThatNeverArrivesIsLoggedOnceAfterTenSeconds)
{
    Record(kFarmSector).arrives = false;
    LogCapture log;
    set->AcquireForGame(kFarmGame);
    const std::string line = "sector Sector_Farm still loading\n";
    for (float ms : {0.0f, 5000.0f, 9999.0f})
    {
        g_sectorClockMs = ms;
        EXPECT_FALSE(set->AllLoaded());
    }
    EXPECT_EQ(LogCapture::Text().find(line), std::string::npos);
    for (float ms : {10000.0f, 20000.0f, 60000.0f})
    {
        g_sectorClockMs = ms;
        EXPECT_FALSE(set->AllLoaded());
    }
    const std::string& text = LogCapture::Text();
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    // A package that failed keeps the level waiting but holds nothing else back.
    Record(kFarmSector).failed = true;
    EXPECT_FALSE(set->AllLoaded());
    EXPECT_FALSE(set->AnyLoading());
}

// Changing the owner resets every sector: counts drop to 0 and opened loaders are closed.
TEST_F(SectorSetTest, ANewOwnerAndTheEndResetEverySector)
{
    int owner = 0;
    // The addresses of two ints are given to the set as its two owners.
    set->SetOwner(reinterpret_cast<CFMode_World*>(&owner));
    set->AcquireForGame(kFarmGame);
    EXPECT_EQ(Record(kFarmSector).calls, (std::vector<std::string>{"configure", "open"}));
    int other = 0;
    set->SetOwner(reinterpret_cast<CFMode_World*>(&other));
    EXPECT_EQ(set->Count(kFarmSector), 0);
    EXPECT_EQ(Record(kFarmSector).calls.back(), "close");
    set->AcquireForGame(kMuseumGame);
    // The pointer is nulled so TearDown deletes nothing further.
    delete set;
    set = nullptr;
    // Reset first, then the loaders from the last down.
    EXPECT_EQ(Record(kMuseumSector).calls, (std::vector<std::string>{"configure", "open", "close", "destroy"}));
    // Loader 0 was made first and is destroyed last.
    EXPECT_EQ(Record(0).calls.back(), "destroy");
}

// An unknown name is logged with the name it was given, and a null node list is accepted with
// nothing to hide.
TEST(SectorHide, AnUnknownSectorIsLogged)
{
    LogCapture log;
    HideSectorByName("Sector_Nowhere");
    EXPECT_NE(LogCapture::Text().find("couldnt find sector Sector_Nowhere\n"), std::string::npos)
        << LogCapture::Text();
    HideSectorNodes(nullptr); // nothing to hide
}
