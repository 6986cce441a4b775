// The core manager's achievement reporter (made only when statistics are enabled and achievements are
// not switched off): awards what the game earns through the online layer, and asks the user to retry
// through dialog 32 when an award fails.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CUser;
class EventListener;
class FrameworkEvent;

constexpr int32_t kAchievementPendingMax = 10;
constexpr int32_t kAchievementRetryDialog = 32;

struct PendingAward
{
    int32_t achievementId;
    CUser* user;
};

class AchievementReporter
{
  public:
    // Subscribes on the listener (the core manager's second one) and adds it to the enrolment,
    // framework, dialog, game, start-up and sign-in channels; registers the online layer's call-back.
    explicit AchievementReporter(EventListener* listener);
    // Calls the game's achievement end hook, leaves the channels and frees the store.
    ~AchievementReporter();

    // The online layer's award with the user's account identity; remembered in the store.
    void Award(int32_t achievementId, const CUser* user);
    // The online layer's answer for an award: 4 stored, 5 failed.
    void OnResult(int32_t userIndex, int32_t achievementId, int32_t code);

    uint8_t flags = 0; // bit 0 a game is active, bit 1 the retry dialog was asked for
    PoolVector<int32_t> store;
    PendingAward pending[kAchievementPendingMax] = {};
    int32_t pendingCount = 0;
    EventListener* listener = nullptr;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// Dialog 32's text substitution: the display name of the user the dialog was raised for.
bool AchievementDialogText(uint32_t tagHash, const CUser* user, char* out, uint32_t size);
