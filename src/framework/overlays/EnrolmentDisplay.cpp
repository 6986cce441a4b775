// The enrolment display: off without enrolment support, else listening on EnrolmentChannel.
#include "framework/overlays/EnrolmentDisplay.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/user/UserRecord.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
// Source of the enrolment-support word. It stays null until SetEnrolmentSupportSource installs
// one, so GetEnrolmentSupport reads 0 and the display switches itself off in stage 9.
EnrolmentSupportFn g_edSupport = nullptr;

// Listener callback for an EnrolmentNotice. The owner is the display passed at subscription, and
// the notice's value picks the state list.
void EdState(const FrameworkEvent* e, void* owner)
{
    static_cast<EnrolmentDisplay*>(owner)->RunStateList(static_cast<const EnrolmentNotice*>(e)->value);
}
// Listener callback for an EnrolmentStateNotice; the notice's first two words go to RunPlayerList
// in order.
void EdPlayer(const FrameworkEvent* e, void* owner)
{
    const auto* notice = static_cast<const EnrolmentStateNotice*>(e);
    static_cast<EnrolmentDisplay*>(owner)->RunPlayerList(notice->words[0], notice->words[1]);
}
} // namespace

void SetEnrolmentSupportSource(EnrolmentSupportFn source)
{
    g_edSupport = source;
}

int32_t GetEnrolmentSupport()
{
    // Reads 0 when no source is installed, the same as "no enrolment support".
    return g_edSupport ? g_edSupport() : 0;
}

EnrolmentDisplay::EnrolmentDisplay(CFWorldNode* nodeIn) : BehaviourOverlaySet(nodeIn) {}

EnrolmentDisplay::~EnrolmentDisplay()
{
    // The listener is taken off EnrolmentChannel before it is destroyed, so the channel is not
    // left holding it.
    if (listener)
    {
        if (EnrolmentChannel)
            EnrolmentChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    DeleteFrameworkObject(user);
    user = nullptr;
    flags = 0;
}

void EnrolmentDisplay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlaySet::InitialiseStage(world, stage);
    // Only stage 9 does the display's own set-up; every other stage goes only to the base class.
    if (stage != 9)
        return;
    // Without support the display takes activity level 2 and returns before any listener, user
    // record or list exists.
    if (GetEnrolmentSupport() == 0)
    {
        SetActivity(2);
        return;
    }
    SetActivity(1);
    flags |= 0x1;
    // The pool comes from the entity class's kEnrolmentPool parameter. A value outside 0 to
    // kFrameworkPoolCount - 1, such as -1, falls back to kPoolFadesDialogsOverlays.
    int32_t pool = FrameworkDataValue<int32_t>(GetEntityClass(1), kEnrolmentPool, kPoolFadesDialogsOverlays);
    if (pool < 0 || pool >= kFrameworkPoolCount)
        pool = kPoolFadesDialogsOverlays;
    // The listener and user record are created only when missing, so an existing one is reused.
    if (!listener)
        listener = CreateEventListener(pool, 5);
    if (!user)
        user = NewFrameworkObject<MenuUserRecord>(pool, pool);
    // Without a listener nothing is subscribed or added to the channel, and the initial list is
    // not run.
    if (!listener)
        return;
    listener->Subscribe<EnrolmentNotice>(EdState, this);
    listener->Subscribe<EnrolmentStateNotice>(EdPlayer, this);
    if (EnrolmentChannel)
        EnrolmentChannel->AddListener(listener, 0);
    // The fifth list (index 4) runs once when set-up completes.
    RunList(4);
}

int32_t EnrolmentDisplay::RunList(int32_t index)
{
    // An index outside 0 to 4, or a missing list or user record, runs nothing and answers 0.
    CFAction* list = index >= 0 && index < 5 ? MenuActionList(GetEntityClass(1), kEnrolmentLists[index]) : nullptr;
    if (!list || !user)
        return 0;
    // The display's own record is made CurrentUser for the run and the previous one restored
    // afterwards, so the list runs as this record.
    UserRecord* const saved = CurrentUser;
    CurrentUser = user;
    user->RunList(list, node, nullptr);
    CurrentUser = saved;
    return 1;
}

int32_t EnrolmentDisplay::RunStateList(int32_t state)
{
    // State 2 runs list 1; every other state runs list 0.
    return RunList(state == 2 ? 1 : 0);
}

int32_t EnrolmentDisplay::RunPlayerList(int32_t which, int32_t)
{
    // A which of 1 runs list 2; any other value runs list 3, and the second argument plays no
    // part.
    return RunList(which == 1 ? 2 : 3);
}

void EnrolmentDisplay::SetActivity(int32_t level)
{
    // The old flags are kept so RefreshFlags is called only on a real change, and only when the
    // node has data. A level outside 0 to 2 changes nothing. For example, phaseFlags 0x1F at level
    // 1 becomes 0x03.
    const uint16_t before = phaseFlags;
    if (level == 0)
        phaseFlags |= 0x1D;
    else if (level == 1)
        phaseFlags &= uint16_t(~0x1C);
    else if (level == 2)
        phaseFlags &= uint16_t(~0x1D);
    if (before != phaseFlags && node && node->data)
        node->Behaviours().RefreshFlags(this);
}

void RegisterEnrolmentDisplayClasses()
{
    using tarsktech::framework::overlays::EnrolmentDisplay_GamerImage;
    // Registers under the same name given to KORVO_BEHAVIOUR_CLASS in the header. The fourth
    // argument is 1 here, where the framework overlays pass 0.
    RegisterBehaviourClass("tarsktech::framework::overlays::EnrolmentDisplay_GamerImage",
                           uint32_t(sizeof(EnrolmentDisplay_GamerImage)),
                           uint32_t(alignof(EnrolmentDisplay_GamerImage)), 1,
                           CreateBehaviourOf<EnrolmentDisplay_GamerImage>);
}
