// The certificate history's populator node.
#include "game/script/HistoryPopulator.h"

#include <new>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/script/tables/GameDataTypes.h"
#include "world/BehaviourKinds.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

int32_t HistoryPopulatorList::Populate(CFBehaviour* overlay, uint32_t index)
{
    // Returns 0 for a missing overlay, one of another kind, one that is not a string overlay, or
    // an index past the texts.
    if (!overlay || overlay->kind != BK_OVERLAY || index >= texts.size() ||
        !static_cast<BehaviourOverlay*>(overlay)->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
        return 0;
    static_cast<BehaviourStringOverlay*>(overlay)->SetText(texts[index].c_str());
    return 1;
}

void HistoryPopulatorList::Refill(const ProfileSaveRecord* record)
{
    // Both the base list and the texts are emptied, so a refill never keeps entries from an
    // earlier profile.
    Clear();
    texts.clear();
    const int32_t count = record ? record->GetCertificateCount() : 0;
    // A negative count reserves nothing and the loop below adds no entries.
    Reserve(uint32_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
    {
        texts.push_back(HistoryEntryText(record->GetCertificate(i)));
        // Each item carries its own index, which Populate uses to look up texts.
        Append(nullptr, uint32_t(i)); // the count menu items read
    }
}

std::u16string HistoryEntryText(const ProfileCertificate& certificate)
{
    std::u16string text = certificate.date.Format();
    text += u' ';
    // The score's decimal digits are widened one by one, so a score of 128 gives "<date> 128".
    for (char c : std::to_string(certificate.score))
        text += char16_t(c);
    return text;
}

void HistoryPopulatorWorldNode::Build(int32_t pool)
{
    void* memory = FrameworkPoolAllocate(pool, uint32_t(sizeof(HistoryPopulatorList)));
    // If the pool allocation fails, the list is left as it was.
    if (!memory)
        return;
    auto* history = new (memory) HistoryPopulatorList(pool);
    history->Refill(GameState::Instance()->GetProfileSaveRecord());
    list = history;
}

void RegisterHistoryPopulatorClass()
{
    RegisterBehaviourClassWithHash(
        kHistoryPopulatorBehaviour, "HistoryPopulatorWorldNode", uint32_t(sizeof(HistoryPopulatorWorldNode)),
        uint32_t(alignof(HistoryPopulatorWorldNode)), 0, CreateBehaviourOf<HistoryPopulatorWorldNode>);
}
