// The enrolment display: mirrors the state of player enrolment by running designer action lists. When
// the game's identity record does not support enrolment (this game), it switches itself off in its
// last initialisation stage and does nothing more.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlaySet.h"

class EventListener;
class MenuUserRecord;
struct ClassFactoryEntry;

// Parameters of "Framework_EnrolmentDisplay": five action lists, then the memory pool.
constexpr uint32_t kEnrolmentLists[5] = {0x393FEC1Bu, 0x7A75623Bu, 0xC5754CEAu, 0xB84D40CEu, 0xBE7D1465u};
constexpr uint32_t kEnrolmentPool = 0x777B5A00u;

// The identity record's enrolment-support word (0 none, 1 optional, 2 required); null reads 0.
using EnrolmentSupportFn = int32_t (*)();
void SetEnrolmentSupportSource(EnrolmentSupportFn source);
int32_t GetEnrolmentSupport();

class EnrolmentDisplay : public tarsktech::overlay::BehaviourOverlaySet
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlaySet, "EnrolmentDisplay")

  public:
    explicit EnrolmentDisplay(CFWorldNode* node);
    ~EnrolmentDisplay() override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    // The second list for state 2, else the first; answers what the run answers (0: nothing ran).
    virtual int32_t RunStateList(int32_t state);
    // The third list for which 1, else the fourth.
    virtual int32_t RunPlayerList(int32_t which, int32_t second);
    // 0 joins phases 0x1D, 1 leaves 0x1C (keeps 0x1), 2 leaves 0x1D.
    virtual void SetActivity(int32_t level);

    // The list of that index (0 to 4) run with the display's own user record current; 0 when empty.
    int32_t RunList(int32_t index);

    MenuUserRecord* user = nullptr;
    EventListener* listener = nullptr;
    uint8_t flags = 0; // bit 0 active
};

namespace tarsktech::framework::overlays
{
class EnrolmentDisplay_GamerImage : public EnrolmentDisplay
{
    KORVO_BEHAVIOUR_CLASS(EnrolmentDisplay, "tarsktech::framework::overlays::EnrolmentDisplay_GamerImage")

  public:
    using EnrolmentDisplay::EnrolmentDisplay;
};
} // namespace tarsktech::framework::overlays

void RegisterEnrolmentDisplayClasses();
