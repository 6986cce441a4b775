// The profile block's exchange with the framework's save step: store requests and load results posted on
// the real storage channel to the game's two handlers, through the 6048-byte save buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GameSaveManager.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/SaveTransferBlock.h"
#include "support/LogCapture.h"

namespace
{
// Each test builds the framework channels and subscribes the game's profile save handlers on a
// listener attached to StorageChannel. It then fills the whole save buffer with 0xEE, so bytes the
// game writes can be told from untouched ones. TearDown detaches and destroys in reverse order,
// then resets the profiles so no progress leaks into the next test.
class ProfileBlockExchange : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        listener = CreateEventListener(kPoolFrameworkCore, 4);
        SubscribeProfileSaveHandlers(listener);
        // The listener must be on StorageChannel before any Post, or Store and Loaded reach no
        // handler and query.answer is never set.
        StorageChannel->AddListener(listener, 0);
        ResetAllProfiles();
        std::memset(GetSaveTransferBlock(), 0xEE, kSaveTransferBlockSize);
    }
    void TearDown() override
    {
        StorageChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        DestroyFrameworkEventChannels();
        ResetAllProfiles();
    }

    // Posts the store request; answers the buffer the game gave.
    void* Store(int32_t flag)
    {
        // Post is read back straight after it returns, so the game's handler must fill answer
        // during the post itself. Flag 1 asks for a store; flag 2, a load's request, is answered
        // with the buffer but nothing is copied.
        QueryGameSaveState query;
        query.flag = flag;
        StorageChannel->Post(&query, 1);
        return query.answer;
    }

    void Loaded(int32_t kind, int32_t result, void* buffer)
    {
        // Fields are kind (2 for a load, 1 for a save, as the cases below use), result, buffer,
        // and a last field left 0.
        StorageOperationRecord record{kind, result, buffer, 0};
        StorageOperationEnded ended;
        ended.operation = &record;
        StorageChannel->Post(&ended, 1);
    }

    // Offsets are into the transfer buffer, where the game's profile block begins at byte 32.
    const uint8_t* Block(size_t offset) { return GetSaveTransferBlock() + offset; }

    EventListener* listener = nullptr;
};
} // namespace

TEST_F(ProfileBlockExchange, AStoreCopiesOnlyAChangeAndAlwaysAnswersTheBuffer)
{
    GetProfileRecord(0)->RecordLevelScore(0, 0, 640);
    ASSERT_TRUE(AnyProfileChanged());
    // Byte 32 still holding 0xEE proves the flag 2 request stored nothing even though a profile
    // was changed.
    EXPECT_EQ(Store(2), GetSaveTransferBlock()) << "a load's request answers without storing";
    EXPECT_EQ(*Block(32), 0xEE);
    EXPECT_EQ(Store(1), GetSaveTransferBlock());
    EXPECT_FALSE(AnyProfileChanged());
    EXPECT_EQ(*Block(31), 0xEE) << "the framework's options block is not the game's";
    EXPECT_EQ(*Block(6020), 0xEE) << "nor are the last 28 bytes";
    // Each stored copy has its changed byte cleared. The byte for record i is at 32 + i *
    // kProfileRecordSize + kProfileChanged.
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        EXPECT_EQ(*Block(32 + kProfileRecordSize * size_t(i) + kProfileChanged), 0) << i;
    EXPECT_EQ(std::memcmp(Block(32), GetProfileRecord(0)->bytes, kProfileRecordSize), 0);

    // After a clean store no profile is marked changed, so overwriting the block with 0x11 lets
    // the next store show whether it copies anything.
    std::memset(GetSaveTransferBlock() + 32, 0x11, kProfileBlockSize);
    EXPECT_EQ(Store(1), GetSaveTransferBlock()) << "nothing changed: still answered";
    EXPECT_EQ(*Block(32), 0x11) << "and nothing copied";
}

TEST_F(ProfileBlockExchange, StoreThenLoadGivesTheProgressBack)
{
    GetProfileRecord(0)->RecordLevelScore(3, 5, 870);
    GetProfileRecord(2)->AwardMedal(11, 3);
    GetProfileRecord(0)->RecordTestResult(140, u"Cy", CalendarDate(9, 6, 2012));
    Store(1);
    ResetAllProfiles();
    EXPECT_EQ(GetProfileRecord(0)->GetLevelScore(3, 5), 0);
    // A successful load (kind 2, result 0) copies every record back from the buffer and leaves
    // them all unchanged.
    Loaded(2, 0, GetSaveTransferBlock());
    EXPECT_EQ(GetProfileRecord(0)->GetLevelScore(3, 5), 870);
    EXPECT_TRUE(GetProfileRecord(2)->HasGold(11));
    EXPECT_EQ(GetProfileRecord(0)->GetCertificate(0).score, 140);
    EXPECT_FALSE(AnyProfileChanged());

    // A load into the framework's own buffer (no game answered its request) is read from that buffer.
    std::vector<uint8_t> own(kSaveTransferBlockSize, 0);
    // own keeps the 870 image, and the transfer buffer is then zeroed. A load that read the
    // transfer buffer instead of the passed pointer would give 0, and the 990 recorded between
    // must be replaced.
    std::memcpy(own.data(), GetSaveTransferBlock(), kSaveTransferBlockSize);
    GetProfileRecord(0)->RecordLevelScore(3, 5, 990);
    std::memset(GetSaveTransferBlock(), 0, kSaveTransferBlockSize);
    Loaded(2, 0, own.data());
    EXPECT_EQ(GetProfileRecord(0)->GetLevelScore(3, 5), 870);
}

TEST_F(ProfileBlockExchange, LoadResultsByKindAndResult)
{
    struct Case
    {
        const char* name;
        int32_t kind, result;
        bool buffer;
        int32_t score; // the stored level score afterwards
        bool changed;
    };
    // The buffer holds a saved 900, the block a changed 700.
    const Case cases[] = {
        {"loaded", 2, 0, true, 900, false},         {"nothing read", 2, 1, true, 0, true},
        {"not done", 2, 2, true, 700, true},        {"no buffer", 2, 0, false, 700, true},
        {"a save's result", 1, 0, true, 700, true},
    };
    // Only kind 2 with result 0 and a buffer brings back the saved 900 and clears changed. Result
    // 1 leaves score 0 with changed still set. Result 2, a null buffer and a save's result all
    // leave the unsaved 700.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetAllProfiles();
        // Storing 900 first puts it in the buffer; the reset and the 700 that follow make the
        // block differ from the buffer and be marked changed.
        GetProfileRecord(0)->RecordLevelScore(1, 2, 900);
        Store(1);
        ResetAllProfiles();
        GetProfileRecord(0)->RecordLevelScore(1, 2, 700);
        Loaded(c.kind, c.result, c.buffer ? GetSaveTransferBlock() : nullptr);
        EXPECT_EQ(GetProfileRecord(0)->GetLevelScore(1, 2), c.score);
        EXPECT_EQ(AnyProfileChanged(), c.changed);
    }
}

TEST_F(ProfileBlockExchange, ACorruptBlockIsMendedFieldByFieldWithALogLine)
{
    LogCapture log;
    GetProfileRecord(1)->RecordLevelScore(4, 0, 990);
    Store(1);
    // The second profile's image starts one record past the block's start at byte 32.
    uint8_t* second = GetSaveTransferBlock() + 32 + kProfileRecordSize;
    // Each line spoils one field: a count of 200, levels passed of 255 in all five categories, a
    // 128-byte name with no terminator, and a first certificate name of 130 bytes that covers its
    // terminator.
    second[kProfileCertificateCount] = 200;
    std::memset(second + kProfileLevelsPassed, 255, 5);
    std::memset(second + kProfileName, 0x41, 128);
    std::memset(second + kProfileCertificates, 0x42, 130);
    Loaded(2, 0, GetSaveTransferBlock());
    const ProfileSaveRecord* record = GetProfileRecord(1);
    EXPECT_EQ(record->GetCertificateCount(), 10);
    EXPECT_EQ(record->GetLevelsPassed(2), 20);
    EXPECT_EQ(record->GetNameUnit(63), 0);
    EXPECT_EQ(record->GetCertificate(0).name[64], 0);
    EXPECT_EQ(record->GetLevelScore(4, 0), 990) << "the rest of the progress is kept";
    const std::string& text = LogCapture::Text();
    // Each mended field gets its own log line naming the profile's index. Profile 0 was sound, so
    // no line may name it.
    for (const char* field : {"certificate count", "levels passed", "name;", "certificate name"})
        EXPECT_NE(text.find(std::string("profile 1 of the save had a bad ") + field), std::string::npos)
            << field << " in: " << text;
    EXPECT_EQ(text.find("profile 0 "), std::string::npos) << text;
}
