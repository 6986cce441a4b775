// Scrolling credits: the lines of a credits text roll upward between two markers, each a copy of its
// style's template text; after the last line has faded the roll starts again.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/menu/MenuComponent.h"

class CFStringTableResource;
struct StringTable;

namespace tarsktech::framework::menu
{

enum : uint8_t
{
    CREDIT_MOVING = 0x1,
    CREDIT_VISIBLE = 0x2,
    CREDIT_FADING_OUT = 0x4,
    CREDIT_FINISHED = 0x8,
};

struct CreditLine
{
    CFEntityClass* style;
    tarsktech::overlay::BehaviourOverlay* overlay;
    float delay; // roll units
    float start[4];
    float end[4];
    uint8_t flags;
};

class MenuComponent_ScrollingCredits : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_ScrollingCredits")

  public:
    explicit MenuComponent_ScrollingCredits(CFWorldNode* node);
    ~MenuComponent_ScrollingCredits() override;
    void Update() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void OnPageEnter(uint8_t flags) override;

    // Builds the lines from the table (resource may be null: the texts are then copied from the table).
    void BuildLines(const StringTable* table, CFStringTableResource* resource);
    void Restart(bool counting);

    PoolVector<CreditLine> lines;
    float speed = 1.0f;
    float inverseSpeed = 1.0f;
    int32_t loopCount = 0;
};

} // namespace tarsktech::framework::menu
