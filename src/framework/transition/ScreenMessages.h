// The timed on-screen messages of the dialog manager: string overlays filed by slot key under the
// screen-message node, shown on ShowScreenMessage and timed out by their row's duration.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/menu/MenuTimer.h"

class CFAction;
class CFEntityClass;
class CFWorldNode;
class EventListener;
class FrameworkEvent;
class MenuUserRecord;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

// Parameters of "Framework_ScreenMessageString".
constexpr uint32_t kScreenMessageSlotKey = 0x3B9EEFE6u;
constexpr uint32_t kScreenMessageDuration = 0xFEA3A7B4u;
constexpr uint32_t kScreenMessageCondition = 0xF6A43DD6u;
constexpr uint32_t kScreenMessageCopyCount = 0xFD840745u;
constexpr uint32_t kScreenMessageInitialiseList = 0xC3306ECDu;
constexpr uint32_t kScreenMessageShowList = 0xC1C51177u;
constexpr uint32_t kScreenMessageTimeOutList = 0x82DC1213u;
constexpr uint32_t kScreenMessageResetList = 0x5A7CA6EDu;
constexpr uint32_t kScreenMessageChildLimit = 100;
constexpr uint32_t kScreenMessageArgumentUnits = 64;

enum : uint8_t
{
    SCREEN_MESSAGE_SHOWING = 0x1,
    SCREEN_MESSAGE_TIMED_OUT = 0x2,
};

struct ScreenMessageEntry
{
    tarsktech::overlay::BehaviourOverlay* overlay;
    CFEntityClass* definition;
    MenuTimer timer;
    int32_t values[2];
    uint8_t flags;
    // The text variable the shown text fills from the request's argument (key 0: none).
    uint32_t argumentKey;
    char16_t argument[kScreenMessageArgumentUnits];
};

struct ScreenMessageSlot
{
    uint32_t key;
    PoolVector<ScreenMessageEntry>* entries;
};

class ScreenMessages
{
  public:
    explicit ScreenMessages(CFWorldNode* messageNode);
    virtual ~ScreenMessages();
    ScreenMessages(const ScreenMessages&) = delete;
    ScreenMessages& operator=(const ScreenMessages&) = delete;

    void Update();
    void Show(uint32_t slotKey, const uint32_t textReference[2], const int32_t values[2], uint32_t stringKey = 0,
              const char16_t* stringArgument = nullptr);
    void Reset(void* overlay);
    ScreenMessageSlot* FindSlot(uint32_t key);

    EventListener* listener = nullptr;
    MenuUserRecord* user = nullptr;
    PoolVector<ScreenMessageSlot> slots;

  private:
    bool File(CFWorldNode* node, CFEntityClass* data, ScreenMessageSlot* slot);
    void RunList(ScreenMessageEntry& entry, uint32_t listHash);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};
