// The menu system's user record: the framework's record plus the sequential runner, whose front entry
// alone runs, and the running lists, every one of which gets one step per menu update.
#pragma once

#include <cstdint>

#include "framework/user/UserRecord.h"
#include "framework/menu/MenuTimer.h"

class CFAction;
class CFWorldNode;
class CUser;

struct SequentialEntry
{
    CFAction* list; // null: a delay, waiting for the front delay value
    CFWorldNode* node;
    CUser* user;
};

constexpr uint32_t kSequentialRunnerCapacity = 32;
constexpr uint32_t kRunningListCapacity = 128;

class MenuSequentialRunner
{
  public:
    explicit MenuSequentialRunner(int32_t pool);
    // Clears both queues (the held lists are reset, not destroyed).
    void Clear();
    // False when the queue is full.
    bool Add(CFAction* list, CFWorldNode* node, CUser* user);
    bool AddDelay(float seconds);
    // One update step of the front entry; a finished one is reset and removed.
    void Step(UserRecord* record);
    // Takes every entry of the list out (reset).
    void Cancel(CFAction* list);
    bool Empty() const { return queue.Empty(); }

    PoolVector<SequentialEntry> queue;
    PoolVector<float> delays;
    MenuTimer delayClock;
};

class MenuUserRecord : public UserRecord
{
  public:
    explicit MenuUserRecord(int32_t pool);
    ~MenuUserRecord();

    // One step with this record current: the runner's front entry, then every running list.
    void Step();
    // The list runs one step now for the node and user (none when remote), the rest in the running
    // lists. Null does nothing.
    void RunList(CFAction* list, CFWorldNode* node, CUser* user);
    // The list leaves the runner and the running lists and is reset. Null does nothing.
    void CancelList(CFAction* list);
    // Queued or running lists.
    bool HasWork() const { return !runner.Empty() || !running.Empty(); }

    MenuSequentialRunner runner;
};
