// The achievement display and its panel layout.
#include "framework/menu/MenuComponent_AchievementDisplay_Panel.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuUserRecord.h"
#include "kernel/qkString.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
constexpr uint32_t kAdNotEarnedPictureParam = 0x5AF6E6ECu;
constexpr uint32_t kAdEarnedPictureParam = 0x31B810CFu;
constexpr uint32_t kAdFallbackTitleParam = 0x051C7BA4u;
constexpr uint32_t kAdFallbackBodyParam = 0x50ADDEE8u;
constexpr uint32_t kAdInitialiseList = 0xEAC0DF63u;
constexpr uint32_t kAdActivationList = 0xF0F94CD9u;
constexpr uint32_t kAdShowList = 0x2902555Cu;
constexpr uint32_t kAdHideDelayParam = 0x3F2EAB71u;
constexpr uint32_t kAdTemplatePanelType = 0xBC7829ECu;
constexpr uint32_t kAdTemplateEntryType = 0xDF8F05BBu;
constexpr uint32_t kAdEntryTitleType = 0x303F84C2u;
constexpr uint32_t kAdEntryBodyType = 0x0BCB2177u;
constexpr uint32_t kAdEntryImageType = 0x049BEFA9u;
constexpr uint32_t kAdPanelLists[3] = {0x4EB8E4EAu, 0x99D2DB31u, 0x308D46E2u};
constexpr uint32_t kAdTextLimit = 1024;
constexpr uint32_t kAdPanelLimit = 1000;

// Children of the node (direct ones) of the data type, in ring order.
std::vector<CFWorldNode*> AdChildrenOfType(CFWorldNode* node, uint32_t type, uint32_t limit)
{
    // A null or invalid node yields an empty list. The limit caps how many matches are returned,
    // and AdChildOfType passes 1 and keeps only the first match.
    std::vector<CFWorldNode*> out;
    if (!node || !node->IsValid())
        return out;
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    // Siblings form a ring, so the walk stops when it comes back to the first child. It also stops
    // at a null link or once limit matches are held.
    for (CFWorldNode* child = first; child && out.size() < limit;)
    {
        if (IsOfDataType(child->EntityClass(), type))
            out.push_back(child);
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    return out;
}

CFWorldNode* AdChildOfType(CFWorldNode* node, uint32_t type)
{
    std::vector<CFWorldNode*> found = AdChildrenOfType(node, type, 1);
    return found.empty() ? nullptr : found[0];
}

BehaviourStringOverlay* AdStringOverlayOf(CFWorldNode* node)
{
    // Null unless the node has an overlay of string type, so callers can chain on a child that may
    // be missing.
    BehaviourOverlay* o = MenuOverlayOf(node);
    return o && o->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING)
               ? static_cast<BehaviourStringOverlay*>(o)
               : nullptr;
}

BehaviourTextureOverlay* AdTextureOverlayOf(CFWorldNode* node)
{
    // Null unless the node has a texture overlay, so a missing image child needs no separate
    // check.
    BehaviourOverlay* o = MenuOverlayOf(node);
    return o && o->IsA(BehaviourTextureOverlay::ClassNameHash()) ? static_cast<BehaviourTextureOverlay*>(o)
                                                                 : nullptr;
}

// The text, else the fallback {table, key} of the data, else nothing.
void AdShowText(BehaviourStringOverlay* overlay, const char* text, CFEntityClass* data,
                uint32_t fallbackParam)
{
    if (!overlay)
        return;
    // A non-empty record text takes priority. It is widened into a buffer of kAdTextLimit wide
    // characters, and qkNarrowToWideN is given that bound.
    if (text && text[0])
    {
        char16_t wide[kAdTextLimit];
        qkNarrowToWideN(wide, text, kAdTextLimit);
        overlay->SetText(wide);
        return;
    }
    // The fallback param holds two words, a table and then a key, copied out with memcpy. If the
    // param is absent, both words stay zero.
    uint32_t pair[2] = {0, 0};
    if (const void* at = FrameworkDataParam(data, fallbackParam))
        std::memcpy(pair, at, sizeof pair);
    // A zero key means there is no fallback, so the overlay is blanked rather than left showing an
    // earlier achievement's text.
    if (pair[1])
        overlay->SetTextFromId(pair[0], pair[1]);
    else
        overlay->SetText(u"");
}
} // namespace

// ---- the achievement-display level ----

MenuComponent_AchievementDisplay::MenuComponent_AchievementDisplay(CFWorldNode* nodeIn)
    : MenuComponent(nodeIn)
{
}

MenuComponent_AchievementDisplay::~MenuComponent_AchievementDisplay()
{
    // Release does the same removal and then nulls the listener, so after Release this block does
    // nothing.
    if (listener)
    {
        if (EnrolmentChannel)
            EnrolmentChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
}

void MenuComponent_AchievementDisplay::RunDataList(uint32_t hash)
{
    // Nothing runs without a user, or when the data has no list under the hash.
    if (user)
        if (CFAction* list = MenuActionList(Data(), hash))
            user->RunActionListOnNode(list, node, 0, false);
}

void MenuComponent_AchievementDisplay::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                  EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent::Initialise(menu, record, channelIn, poolIn);
    // The listener is created only once, so a repeated Initialise keeps the existing subscription.
    // The initialise list still runs on every call.
    if (!listener && (listener = CreateEventListener(pool, 4)) != nullptr)
    {
        listener->Subscribe<AchievementListEvent>(OnEvent, this);
        listener->Subscribe<AchievementsClearedEvent>(OnEvent, this);
        if (EnrolmentChannel)
            EnrolmentChannel->AddListener(listener, 0);
    }
    RunDataList(kAdInitialiseList);
}

void MenuComponent_AchievementDisplay::Release()
{
    MenuComponent::Release();
    if (listener)
    {
        if (EnrolmentChannel)
            EnrolmentChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
}

void MenuComponent_AchievementDisplay::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<MenuComponent_AchievementDisplay*>(owner);
    // A cleared event empties the entries whatever state the display is in.
    if (event->GetTypeId() == AchievementsClearedEvent::TypeId())
    {
        self->ClearEntries();
        return;
    }
    // Lists are accepted only while READY is set. Update sets it after activation and
    // ShowAchievements clears it, so at most one list is shown per activation.
    if (event->GetTypeId() != AchievementListEvent::TypeId() || !(self->displayState & ACHIEVEMENTS_READY))
        return;
    const auto* e = static_cast<const AchievementListEvent*>(event);
    // The list is refused when it claims more records than it carries, or claims some with a null
    // array. For example, count 5 with carried 3 is logged and dropped, so ShowAchievements never
    // reads past the array.
    if (e->count < 0 || uint32_t(e->count) > e->carried || (e->count > 0 && !e->records))
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Achievement list claims %d entries but carries %u: refused\n", e->count, e->carried);
        return;
    }
    self->ShowAchievements(e->records, uint32_t(e->count));
}

void MenuComponent_AchievementDisplay::Update()
{
    MenuComponent::Update();
    // One second after activation the display becomes READY and asks for the list. READY is set
    // first, so the answer to this request can pass the check in OnEvent.
    if ((displayState & ACHIEVEMENTS_ACTIVATING) && activationTimer.ElapsedMilliseconds() >= 1000.0f)
    {
        displayState |= ACHIEVEMENTS_READY;
        AchievementListRequest request;
        PostIfChannel(EnrolmentChannel, request);
        displayState &= uint8_t(~ACHIEVEMENTS_ACTIVATING);
    }
    // The hide delay is read from data in seconds (default 0.7) and compared in milliseconds: 0.7
    // gives 700 ms after OnPageExit.
    if ((displayState & ACHIEVEMENTS_HIDING) &&
        hideTimer.ElapsedMilliseconds() >= MenuDataFloat(Data(), kAdHideDelayParam, 0.7f) * 1000.0f)
    {
        // Clearing HIDING first makes this block run once per exit. It then reruns the initialise
        // list, posts the closed event, and OnHidden drops READY and SHOWING.
        displayState &= uint8_t(~ACHIEVEMENTS_HIDING);
        RunDataList(kAdInitialiseList);
        AchievementDisplayClosed closed;
        PostIfChannel(EnrolmentChannel, closed);
        OnHidden();
    }
}

void MenuComponent_AchievementDisplay::OnPageEnter(uint8_t flagsIn)
{
    MenuComponent::OnPageEnter(flagsIn);
    // When bit 0 of the flags is set, page entry goes no further than the base class.
    if (flagsIn & 1)
        return;
    displayState |= ACHIEVEMENTS_ACTIVATING;
    activationTimer.Restart();
    RunDataList(kAdActivationList);
}

void MenuComponent_AchievementDisplay::OnPageExit(uint8_t flagsIn)
{
    MenuComponent::OnPageExit(flagsIn);
    if (flagsIn & 1)
        return;
    hideTimer.Restart();
    // This is an assignment, not an OR, so it drops READY, SHOWING and ACTIVATING. A pending
    // activation therefore never fires, and lists arriving after exit are refused.
    displayState = ACHIEVEMENTS_HIDING;
}

void MenuComponent_AchievementDisplay::CancelActionLists(MenuUserRecord* record)
{
    if (!record)
        return;
    // Cancels the three lists this level runs from its own data.
    for (uint32_t hash : {kAdInitialiseList, kAdActivationList, kAdShowList})
        record->CancelList(MenuActionList(Data(), hash));
}

void MenuComponent_AchievementDisplay::ShowAchievements(const AchievementRecord*, uint32_t)
{
    // The base level ignores the records. It only runs the show list and moves the state from
    // READY to SHOWING, and SHOWING is what lets HandleInput flip panels.
    RunDataList(kAdShowList);
    displayState = uint8_t((displayState & ~ACHIEVEMENTS_READY) | ACHIEVEMENTS_SHOWING);
}

void MenuComponent_AchievementDisplay::OnHidden()
{
    displayState &= uint8_t(~(ACHIEVEMENTS_READY | ACHIEVEMENTS_SHOWING));
}

// ---- the panel class ----

MenuComponent_AchievementDisplay_Panel::MenuComponent_AchievementDisplay_Panel(CFWorldNode* nodeIn)
    : MenuComponent_AchievementDisplay(nodeIn)
{
}

MenuComponent_AchievementDisplay_Panel::~MenuComponent_AchievementDisplay_Panel()
{
    // Only the cloned lists are destroyed here; the template panel's lists belong to its data
    // class.
    for (CFAction* list : copyLists)
        if (list)
            DestroyActionList(list);
    copyLists.Free();
    panels.Free();
    entries.Free();
}

void MenuComponent_AchievementDisplay_Panel::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                        EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent_AchievementDisplay::Initialise(menu, record, channelIn, poolIn);
    // All three vectors draw from the same framework pool as the component.
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    panels.SetDescriptor(desc);
    entries.SetDescriptor(desc);
    copyLists.SetDescriptor(desc);
    // Takes the first direct child of the template-panel type. If there is none, BuildPanels and
    // the OnPageEnter hiding both do nothing.
    templatePanel = AdChildOfType(node, kAdTemplatePanelType);
}

void MenuComponent_AchievementDisplay_Panel::OnPageEnter(uint8_t flagsIn)
{
    MenuComponent_AchievementDisplay::OnPageEnter(flagsIn);
    // Until the panels are built, the template is disabled and hidden so an empty panel never
    // shows. BuildPanels enables it again as panel 0.
    if ((flagsIn & 1) || built || !templatePanel)
        return;
    templatePanel->SetEnabled(false, true);
    templatePanel->SetVisible(false, true);
}

void MenuComponent_AchievementDisplay_Panel::RunPanelList(uint32_t panel, int32_t which)
{
    // The which argument indexes kAdPanelLists, so only 0 to 2 are valid.
    if (!user || panel >= panels.Count() || which < 0 || which > 2)
        return;
    CFAction* list = nullptr;
    // Panel 0 is the template itself and uses the lists in its data. Panel p of 1 or more uses
    // copyLists[(p-1)*3+which]; for example, panel 2 with which 1 uses index 4. The bounds check
    // covers a panel whose lists were never pushed.
    if (panel == 0)
        list = templatePanel ? MenuActionList(templatePanel->EntityClass(), kAdPanelLists[which]) : nullptr;
    else if ((panel - 1) * 3 + uint32_t(which) < copyLists.Count())
        list = copyLists[(panel - 1) * 3 + uint32_t(which)];
    if (list && panels[panel])
        user->RunActionListOnNode(list, panels[panel]->node, 0, false);
}

void MenuComponent_AchievementDisplay_Panel::BuildPanels(uint32_t achievements)
{
    BehaviourOverlay* first = MenuOverlayOf(templatePanel);
    if (!first)
        return;
    // The number of entries per panel is the count of entry children under the template, capped at
    // kMaxPanelEntries.
    const uint32_t perPanel =
        uint32_t(AdChildrenOfType(templatePanel, kAdTemplateEntryType, kMaxPanelEntries).size());
    // The panel count is achievements divided by perPanel, rounded up. For example, 7 achievements
    // with 3 entries per panel gives (7+2)/3 = 3 panels. A template with no entries, or zero
    // achievements, still gives one panel.
    uint32_t count = perPanel ? (achievements + perPanel - 1) / perPanel : 1;
    if (count == 0)
        count = 1;
    if (count > kAdPanelLimit)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Achievement display needs %u panels: %u are made\n", count, kAdPanelLimit);
        count = kAdPanelLimit;
    }
    panels.Reserve(count);
    // The template's overlay becomes panel 0. The copies go under the same parent and are named
    // ListPanel_0, ListPanel_1 and so on, so a count of 3 makes two copies.
    panels.PushBack(first);
    CFWorldNode* parent = CFWorldNode::FromLink(templatePanel->Parent());
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    for (uint32_t k = 0; k + 1 < count; ++k)
    {
        char format[32];
        std::snprintf(format, sizeof format, "ListPanel_%u", k);
        CFWorldNode* copy = ReplicateMenuNode(templatePanel, parent, format);
        BehaviourOverlay* overlay = MenuOverlayOf(copy);
        // A copy without an overlay ends the loop, leaving fewer panels than count. Every panel
        // already pushed still lines up with its three entries in copyLists.
        if (!overlay)
            break;
        overlay->UpdateOverlayTransform();
        // Each copy gets its own clones of the three template lists, bound to the copy and pushed
        // in kAdPanelLists order, which is the layout RunPanelList indexes.
        for (uint32_t list : kAdPanelLists)
            copyLists.PushBack(
                CloneActionList(MenuActionList(templatePanel->EntityClass(), list), nullptr, copy, desc));
        panels.PushBack(overlay);
    }
    // Every panel is moved to one X, one unit right of the template's, and keeps its own Y.
    const float x = first->values[OVERLAY_POSITION_X].value + 1.0f;
    for (uint32_t i = 0; i < panels.Count(); ++i)
    {
        BehaviourOverlay* panel = panels[i];
        panel->node->SetEnabled(true, true);
        panel->node->SetVisible(true, true);
        panel->AlterPositionXYTo(x, panel->values[OVERLAY_POSITION_Y].value, 0.0f, 4, false);
        panel->UpdateOverlayTransform();
        // Each panel runs its first list once it is placed.
        RunPanelList(i, 0);
    }
    // Entries are gathered panel by panel in child order, so entries[i] is slot i across all
    // panels. With 3 entries per panel, achievement 4 lands on the second entry of panel 1.
    for (BehaviourOverlay* panel : panels)
        for (CFWorldNode* entry : AdChildrenOfType(panel->node, kAdTemplateEntryType, kMaxPanelEntries))
            if (BehaviourOverlay* o = MenuOverlayOf(entry))
            {
                entry->SetEnabled(true, false);
                entries.PushBack(o);
            }
    // Built is set even if the loop ended early. BuildPanels is not called again, so the first
    // list that arrives fixes the number of panels.
    built = 1;
}

void MenuComponent_AchievementDisplay_Panel::ClearEntries()
{
    // Every entry gets its texts blanked, its picture dropped and its image node hidden.
    for (BehaviourOverlay* entry : entries)
    {
        if (BehaviourStringOverlay* title = AdStringOverlayOf(AdChildOfType(entry->node, kAdEntryTitleType)))
            title->SetText(u"");
        if (BehaviourStringOverlay* body = AdStringOverlayOf(AdChildOfType(entry->node, kAdEntryBodyType)))
            body->SetText(u"");
        CFWorldNode* image = AdChildOfType(entry->node, kAdEntryImageType);
        if (BehaviourTextureOverlay* picture = AdTextureOverlayOf(image))
            picture->SetTextureHandle(nullptr);
        if (image)
            image->SetVisible(false, true);
    }
}

void MenuComponent_AchievementDisplay_Panel::FillEntries(const AchievementRecord* records, uint32_t count)
{
    // Clearing first means entries beyond this list's count stay blank after an earlier, longer
    // list.
    ClearEntries();
    CFEntityClass* data = Data();
    // Records beyond the number of entries are not shown.
    for (uint32_t i = 0; i < count && i < entries.Count(); ++i)
    {
        CFWorldNode* entry = entries[i]->node;
        const AchievementRecord& a = records[i];
        AdShowText(AdStringOverlayOf(AdChildOfType(entry, kAdEntryTitleType)), a.title, data,
                   kAdFallbackTitleParam);
        AdShowText(AdStringOverlayOf(AdChildOfType(entry, kAdEntryBodyType)), a.body, data,
                   kAdFallbackBodyParam);
        CFWorldNode* image = AdChildOfType(entry, kAdEntryImageType);
        if (BehaviourTextureOverlay* picture = AdTextureOverlayOf(image))
        {
            // The record's own picture handle takes priority. Otherwise flag bit 0x2 chooses
            // between the earned and not-earned picture params in data, and a missing param leaves
            // the picture cleared.
            if (a.picture)
                picture->SetTextureHandle(static_cast<TextureHandle*>(a.picture));
            else if (const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(
                         data, (a.flags & 0x2) ? kAdEarnedPictureParam : kAdNotEarnedPictureParam)))
                picture->SetTexture(static_cast<CFTextureResource*>(ref->resource));
        }
        if (image)
            image->SetVisible(true, true);
    }
}

void MenuComponent_AchievementDisplay_Panel::ShowAchievements(const AchievementRecord* records,
                                                              uint32_t count)
{
    MenuComponent_AchievementDisplay::ShowAchievements(records, count);
    // The base call has already run the show list and changed the state. So off the achievements
    // page the list is used up without filling any entries.
    if (!OnAchievementsPage())
        return;
    // Panels are built only by the first list that gets this far, sized by that list's count.
    if (!built)
        BuildPanels(count);
    FillEntries(records, count);
    if (panels.Empty())
        return;
    // Panel 0 runs its select list and becomes the selected panel.
    RunPanelList(0, 1);
    selected = 0;
}

bool MenuComponent_AchievementDisplay_Panel::OnAchievementsPage()
{
    // A null menu system or an empty page stack counts as not being on the page.
    MenuPage* top = menuSystem ? menuSystem->GetTopPage() : nullptr;
    return top && top->pageId == kAchievementsPageId;
}

void MenuComponent_AchievementDisplay_Panel::Flip(int32_t direction)
{
    const int32_t count = int32_t(panels.Count());
    // With no panels there is no flip and no feedback event.
    if (count == 0)
        return;
    RunPanelList(uint32_t(selected), 2);
    // The double modulo keeps the result in 0 to count-1 even for negative steps: selected 0,
    // direction -1 and count 3 give ((-1)%3+3)%3 = 2.
    selected = ((selected + direction) % count + count) % count;
    RunPanelList(uint32_t(selected), 1);
    MenuFeedbackEvent e;
    e.code = 8;
    PostIfChannel(CoreChannel, e);
}

void MenuComponent_AchievementDisplay_Panel::HandleInput(CUser*, int32_t button, float value)
{
    // Only button 3 flips, and only while SHOWING is set. A positive value goes forward; zero or a
    // negative value goes back.
    if (!(displayState & ACHIEVEMENTS_SHOWING) || button != 3)
        return;
    Flip(value > 0.0f ? 1 : -1);
}

void MenuComponent_AchievementDisplay_Panel::CancelActionLists(MenuUserRecord* record)
{
    MenuComponent_AchievementDisplay::CancelActionLists(record);
    if (!record)
        return;
    // Besides the three base lists, this cancels the template's data lists and every cloned list.
    if (templatePanel)
        for (uint32_t hash : kAdPanelLists)
            record->CancelList(MenuActionList(templatePanel->EntityClass(), hash));
    for (CFAction* list : copyLists)
        record->CancelList(list);
}

void MenuComponent_AchievementDisplay_Panel::OnHidden()
{
    MenuComponent_AchievementDisplay::OnHidden();
    // On hiding, each panel runs its first list again, as it did when built.
    for (uint32_t i = 0; i < panels.Count(); ++i)
        RunPanelList(i, 0);
}

} // namespace tarsktech::framework::menu
