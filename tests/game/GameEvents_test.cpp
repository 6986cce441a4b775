// The game's events and channels: the leaderboard event's copies, channel numbers and the listener.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/engine/GameEventChannels.h"
#include "game/engine/GameFrameworkEvents.h"
#include "game/progress/LeaderboardScoreEvent.h"

TEST(GameEvents, LeaderboardScoreClonesEveryField)
{
    int scores[3] = {};
    struct Case
    {
        int32_t user, board;
        void* list;
    };
    // Zeros, ordinary values, a negative user with the largest int32 board, and a pointer into the
    // middle of an array.
    const Case cases[] = {{0, 0, nullptr}, {3, 17, scores}, {-1, 0x7FFFFFFF, scores + 2}};
    for (const Case& c : cases)
    {
        LeaderboardScoreEvent e;
        e.user = c.user;
        e.boardId = c.board;
        e.scoreList = c.list;
        alignas(LeaderboardScoreEvent) unsigned char storage[sizeof(LeaderboardScoreEvent)];
        // Filling with 0xCD means a field CloneInto leaves unwritten would hold 0xCD bytes rather
        // than a case's value.
        memset(storage, 0xCD, sizeof storage);
        // CloneInto constructs the copy in the given storage and returns that address.
        FrameworkEvent* copy = e.CloneInto(storage);
        ASSERT_EQ(static_cast<void*>(copy), static_cast<void*>(storage));
        const auto* back = static_cast<const LeaderboardScoreEvent*>(copy);
        EXPECT_EQ(back->user, c.user);
        EXPECT_EQ(back->boardId, c.board);
        EXPECT_EQ(back->scoreList, c.list);
        EXPECT_EQ(copy->SizeInBytes(), sizeof(LeaderboardScoreEvent));
        EXPECT_EQ(copy->GetTypeId(), LeaderboardScoreEvent::TypeId());
        EXPECT_EQ(copy->IsType(LeaderboardScoreEvent::TypeId()), 1);
        EXPECT_EQ(copy->IsType(AchievementEarned::TypeId()), 0);
        // The copy was built in raw storage rather than with new, so only its destructor is run.
        copy->~FrameworkEvent();
        // Null storage gives back null, with nothing constructed.
        EXPECT_EQ(e.CloneInto(nullptr), nullptr);
    }
}

TEST(GameEvents, ChannelsByTheGamesNumbers)
{
    CreateFrameworkEventChannels();
    EXPECT_EQ(GetGameEventChannel(kGameCoreChannel), CoreChannel);
    EXPECT_EQ(GetGameEventChannel(kGameStorageChannel), StorageChannel);
    EXPECT_EQ(GetGameEventChannel(kGameFrameworkChannel), FrameworkChannel);
    EXPECT_EQ(GetGameEventChannel(kGameEnrolmentChannel), EnrolmentChannel);
    EXPECT_EQ(GetGameEventChannel(kGameCommandChannel), GameChannel);
    // Numbers outside the mapped ones, such as 18 and -1, give null.
    EXPECT_EQ(GetGameEventChannel(18), nullptr);
    EXPECT_EQ(GetGameEventChannel(-1), nullptr);
    DestroyFrameworkEventChannels();
    // Once the channels are destroyed, lookups give null again.
    EXPECT_EQ(GetGameEventChannel(kGameCoreChannel), nullptr);
}

TEST(GameEvents, HeapListenerFromTheDefaultDescriptor)
{
    EventListener* l = CreateGameEventListener();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetPriority(), 1);
    EXPECT_EQ(l->subscriptions.Capacity(), kDefaultListenerCapacity);
    EXPECT_EQ(l->attachCount, 0);
    DestroyEventListener(l);
}

TEST(GameEvents, PostsFillTheFrameworksEvents)
{
    struct Case
    {
        bool open;
        int32_t wantOpen;
    };
    const Case cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases)
    {
        const PauseMenuRequest e = MakeGamePauseRequest(c.open);
        EXPECT_EQ(e.open, c.wantOpen);
        EXPECT_EQ(e.user, nullptr);
        // The page id is 19 whether the request opens or closes.
        EXPECT_EQ(e.pageId, 19);
        EXPECT_EQ(e.flags, 0u);
    }
    EXPECT_EQ(MakeGamePauseBlocked(1).blocked, 1);
    // Without a user manager no index names a user.
    const MoveToPage move = MakeGameMoveToPage(7, 0, 1);
    EXPECT_EQ(move.pageId, 7);
    EXPECT_EQ(move.user, nullptr);
    EXPECT_EQ(move.replace, 1);
    const AchievementEarned earned = MakeGameAchievementEarned(12, 2);
    EXPECT_EQ(earned.achievementId, 12);
    EXPECT_EQ(earned.user, nullptr);
}
