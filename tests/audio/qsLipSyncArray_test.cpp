// Lip-sync records made from a package's array are released when the package unloads, not left
// registered after their package is gone.
#include "audio/qAudioTestSupport.h"
#include "audio/qsAudioStream.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkThread.h"
#include "support/LoadedPackage.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
using qatest::AudioTest;
using qatest::ReleasePackageRecords;

void LipSyncArrayPutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

class LipSyncArrayTest : public AudioTest
{
  protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // mkdtemp rewrites the XXXXXX of pattern in place, so pattern names the new directory only
        // after the call succeeds; a null result means no directory was made.
        std::string pattern = (std::filesystem::temp_directory_path() / "qslipsync_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        qkSetBasePathTo(m_root.c_str());
        // Thread setup is skipped when an earlier test in the process has already done it.
        if (!qkThreadsInitialised())
        {
            ASSERT_EQ(qkInitThreads(), 1);
        }
        ASSERT_EQ(qkInitFileSystem(), 1);
        // Start runs only after the base path, threads and file system are in place.
        Start();
    }
    void TearDown() override
    {
        // The base teardown runs before the file system shuts down and the temporary directory is
        // removed.
        AudioTest::TearDown();
        qkShutdownFileSystem();
        std::filesystem::remove_all(m_root);
    }
    std::string m_root;
};
} // namespace

TEST_F(LipSyncArrayTest, ArrayRecordsGoWithTheirPackage)
{
    const uint32_t arrayHash = qkStrCrc32("__lipsyncarray__", 0);
    // Four 80-byte records, each with a hash at byte 8: three lip-sync ids and, in the last, the
    // array's own hash.
    std::vector<uint8_t> array(80 * 4, 0);
    // For example, 0xD001 at offset 8 sets bytes 8..11 to 01 D0 00 00.
    LipSyncArrayPutU32(array, 8, 0xD001);
    LipSyncArrayPutU32(array, 80 + 8, 0xD002);
    LipSyncArrayPutU32(array, 160 + 8, 0xD003);
    LipSyncArrayPutU32(array, 240 + 8, arrayHash);
    PackageBuilder b;
    b.Add(arrayHash, "LIPS", array);
    auto loaded = LoadPackageFromBytes(b.Build(), "lipsarray.pc");
    ASSERT_NE(loaded->package, nullptr);
    // Processing the package makes each of the three ids findable as a lip-sync resource.
    qkProcessPackage(loaded->package, "lipsynctest");
    for (uint32_t hash : {0xD001u, 0xD002u, 0xD003u})
        ASSERT_NE(qkFindResource(hash, QK_RES_LIPSYNC, 0), nullptr) << std::hex << hash;

    // One released during the run is not released again with the package.
    QkResourceRecord* early = qkFindResource(0xD002, QK_RES_LIPSYNC, 0);
    // The record is released along with its image before the package goes, so the package release
    // below has to skip it.
    qkReleaseResource(early);
    qkReleaseResourceImage(early);

    // Records are released before the package is unloaded, and the checks below expect none of the
    // three ids left.
    ReleasePackageRecords(loaded->package);
    loaded.reset(); // unloads the package
    for (uint32_t hash : {0xD001u, 0xD002u, 0xD003u})
        EXPECT_EQ(qkFindResource(hash, QK_RES_LIPSYNC, 0), nullptr) << std::hex << hash;
    qsReleaseLipSyncArray(nullptr); // a package without records: nothing
}
