// The game data files: registered paths, one load per file however often it is asked for, refusal of a
// missing or short file, and the built files found through the search path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/data/DataFileDiskReader.h"
#include "game/data/DataFileHandle.h"
#include "game/data/GameDataFiles.h"
#include "game/data/GameTextTables.h"
#include "kernel/services/qkFileSystem.h"
#include "support/LogCapture.h"
#include "support/ScratchFileSystem.h"

namespace
{
// The disk reader, counting its calls; it can claim files longer than they are.
class CountingDataFileReader : public DataFileDiskReader
{
  public:
    // A size of zero is passed through unchanged, so extraBytes only inflates files that exist and
    // a missing file still reports no size.
    uint32_t GetSize(int32_t index) override
    {
        ++sizes;
        const uint32_t size = DataFileDiskReader::GetSize(index);
        return size ? size + extraBytes : 0;
    }
    // Each requested size is recorded so a test can check that the loader asks for exactly the
    // size GetSize reported.
    bool Read(int32_t index, uint8_t* buffer, uint32_t size) override
    {
        ++reads;
        readSizes.push_back(size);
        return DataFileDiskReader::Read(index, buffer, size);
    }
    int sizes = 0, reads = 0;
    uint32_t extraBytes = 0;
    std::vector<uint32_t> readSizes;
};

// The path is built with forward slashes, although the registry's names use backslashes, as
// GetPath shows below.
void WriteDataFile(const std::string& root, const std::string& relative, const std::string& bytes)
{
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class GameDataFilesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes gtest skip the test body.
        ASSERT_TRUE(scratch.Start("gamedata"));
        // The counting reader is installed before the files are registered, so every load in the
        // test goes through it.
        SetDataFileSource(&reader);
        GameDataFiles::Instance()->Register(new DataFileBufferAllocator(), kGameDataFileNames,
                                            kGameDataFileCount, "");
    }
    void TearDown() override
    {
        GameTextTables::Instance()->Unload();
        GameDataFiles::Destroy();
        SetDataFileSource(nullptr);
        scratch.Close();
    }

    ScratchFileSystem scratch;
    CountingDataFileReader reader;
};
} // namespace

TEST_F(GameDataFilesTest, AFileLoadsOnceAndEveryHandleSeesItsBytes)
{
    // "twelve bytes" is exactly 12 bytes, and it is written under the scratch root's "base"
    // directory, where the registry is expected to find index 14.
    WriteDataFile(scratch.root + "/base", "gamedata/text/GAMEENGLISH.DAT", "twelve bytes");
    GameDataFiles* files = GameDataFiles::Instance();
    EXPECT_EQ(files->GetPath(14), "gamedata\\text\\GAMEENGLISH.DAT");
    // The 28 registered names occupy indices 0 to 27, so 28 is one past the end and has no path.
    EXPECT_EQ(files->GetPath(28), "");
    const std::shared_ptr<DataFileLoader> first = files->Get(14);
    const std::shared_ptr<DataFileLoader> second = files->Get(14);
    ASSERT_TRUE(first && second);
    // Two Gets of the same index give the same shared loader and the file is read only once.
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(reader.readSizes, std::vector<uint32_t>{12}) << "one read of exactly the file's size";
    EXPECT_EQ(first->GetData(), second->GetData());
    ASSERT_EQ(first->GetSize(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->GetData()), 12), "twelve bytes");
    EXPECT_EQ(first->GetLoadState(), DataFileLoader::kStateLoaded);

    // A handle built from an index reaches the already loaded entry, so its bytes are the loader's
    // and no second read happens.
    DataFileHandle handle(14);
    EXPECT_EQ(handle.GetBytes(), first->GetData());
    EXPECT_FALSE(handle.IsLoading());
    EXPECT_EQ(reader.reads, 1);
    // Indices outside 0 to 27 give no loader, and a default or out-of-range handle gives no bytes
    // and no entry.
    EXPECT_EQ(files->Get(28), nullptr);
    EXPECT_EQ(files->Get(-1), nullptr);
    EXPECT_EQ(DataFileHandle().GetBytes(), nullptr);
    EXPECT_EQ(DataFileHandle(28).GetEntry(), nullptr);
}

TEST_F(GameDataFilesTest, AMissingOrShortFileIsReportedOnceAndLeftWithoutData)
{
    LogCapture log;
    // Missing: one line, no data, and no second try.
    GameDataFiles* files = GameDataFiles::Instance();
    // Index 15 is never written, yet Get still returns a loader; it is the loader that reports
    // having no data.
    const std::shared_ptr<DataFileLoader> missing = files->Get(15);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->HasData());
    // A second request for the missing file must not try the disk again; the check below finds its
    // log line only once.
    files->Get(15);
    EXPECT_EQ(DataFileHandle(15).GetBytes(), nullptr);
    const std::string line = "gamedata: cannot read gamedata\\text\\GAMEFRENCH.DAT\n";
    const std::string& text = LogCapture::Text();
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // find and rfind agree only when the line occurs exactly once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "reported once";

    // Short: the file holds fewer bytes than its size said; the read falls short.
    WriteDataFile(scratch.root + "/base", "gamedata/text/TRCUSA.DAT", "abc");
    // The three-byte file now reports 3 + 5 = 8 bytes, so the read of 8 bytes falls short and the
    // loader ends in the failed state.
    reader.extraBytes = 5;
    const std::shared_ptr<DataFileLoader> shortFile = files->Get(27);
    ASSERT_NE(shortFile, nullptr);
    EXPECT_FALSE(shortFile->HasData());
    EXPECT_EQ(shortFile->GetLoadState(), DataFileLoader::kStateFailed);
    EXPECT_NE(text.find("gamedata: cannot read gamedata\\text\\TRCUSA.DAT\n"), std::string::npos) << text;
}

TEST_F(GameDataFilesTest, TheBuiltDatabasesLoadThroughTheSearchPathWithTheirSizeOnDisk)
{
    // A return of 1 is taken as the search path having been added.
    ASSERT_EQ(qkAddSearchPath(KORVO_CONTENT_DIR), 1);
    const std::string built = std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_shufflewords_e.ini";
    ASSERT_TRUE(std::filesystem::exists(built));
    // Each index is resolved through the search path; the registered name's backslashes become
    // slashes to find the same file on disk and compare sizes.
    for (int32_t index : {5, 6, 7, 12, 14, 20, 21, 27})
    {
        SCOPED_TRACE(index);
        std::string relative = kGameDataFileNames[index];
        for (char& c : relative)
            c = c == '\\' ? '/' : c;
        DataFileHandle handle(index);
        ASSERT_NE(handle.GetBytes(), nullptr);
        // extraBytes is 0 here, so the reported size must match the size on disk exactly.
        EXPECT_EQ(handle.GetSize(),
                  std::filesystem::file_size(std::string(KORVO_CONTENT_DIR) + "/" + relative));
    }
}

TEST(GameDataFileSetUp, SetUpRegistersTheFilesAndTearDownLetsGoOfThem)
{
    LogCapture log;
    // SetUpGameDataFiles registers the 28 names and installs a data source, and
    // TearDownGameDataFiles removes both, which the checks below confirm.
    SetUpGameDataFiles();
    ASSERT_NE(GameDataFiles::Existing(), nullptr);
    EXPECT_EQ(GameDataFiles::Existing()->GetNameCount(), 28);
    EXPECT_NE(GetDataFileSource(), nullptr);
    EXPECT_NE(LogCapture::Text().find("gamedata: 28 files registered\n"), std::string::npos);
    TearDownGameDataFiles();
    EXPECT_EQ(GameDataFiles::Existing(), nullptr);
    EXPECT_EQ(GetDataFileSource(), nullptr);
}
