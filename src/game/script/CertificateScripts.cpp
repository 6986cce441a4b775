// Certificate texts and the certificate history page's actions.
#include "game/script/CertificateScripts.h"

#include <cstring>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "display/qdFont.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemListBox.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GameScriptHelpers.h"
#include "game/progress/ProfileBlock.h"
#include "game/script/HistoryPopulator.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::menu::MenuItem_ListBox;
using tarsktech::framework::menu::MenuItem_SingleIndexItem;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
// Hashes of the action parameter names, looked up in the action entry.
constexpr uint32_t kButtonIndexKey = 0x2AA386DDu; // "m_button_index"
constexpr uint32_t kListBoxKey = 0x7C0BF6F1u;     // "m_listbox"
// The certificate's font: DejaVu Sans Bold at 22 pixels.
constexpr const char* kCertificateFont = "dejavu_sans_bold_22";

// Null when the node has no menu overlay or its overlay is not a string overlay.
BehaviourStringOverlay* TextOf(CFWorldNode* node)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
    return overlay && overlay->IsA(BehaviourStringOverlay::ClassNameHash())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

// Null when the node's overlay is not an index item, so callers can test the result before casting
// further.
MenuItem_SingleIndexItem* IndexItemOf(CFWorldNode* node)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
    return overlay && overlay->IsA(MenuItem_SingleIndexItem::ClassNameHash())
               ? static_cast<MenuItem_SingleIndexItem*>(overlay)
               : nullptr;
}

// Looks the name up in the sector of the page that runs the action; null when that sector is
// missing.
CFWorldNode* PageNode(CFActionListEntry* entry, const char* name)
{
    Sector* sector = ScriptPageSector(entry);
    return sector ? sector->FindNodeByName(name) : nullptr;
}

// Zero without a loaded profile. Stepping forward then stops at index 0.
int32_t CertificateCount()
{
    const ProfileSaveRecord* record = GameState::Instance()->GetProfileSaveRecord();
    return record ? record->GetCertificateCount() : 0;
}

// Rebuilds the history list, then restores the stored selection after the list has been refreshed.
// The index therefore lands on the rebuilt entries.
int HistoryConfigureListBox(CFActionListEntry* entry)
{
    MenuItem_SingleIndexItem* item = IndexItemOf(PageNode(entry, "FE_030_List_Box"));
    // Only a list box with a populator is refreshed; any other index item is left as it is.
    if (!item || !item->IsA(MenuItem_ListBox::ClassNameHash()))
        return 0;
    auto* listBox = static_cast<MenuItem_ListBox*>(item);
    if (!listBox->populator)
        return 0;
    // The page may have been built before the profile's latest certificate: the list is made again.
    if (auto* history = dynamic_cast<HistoryPopulatorList*>(listBox->populator))
        history->Refill(GameState::Instance()->GetProfileSaveRecord());
    listBox->OnPopulatorChanged();
    listBox->RefreshDisplays(1);
    // The certificate chosen earlier is highlighted again. With no certificate stored, the list
    // keeps the index the refresh left.
    const int32_t selected = GameState::Instance()->GetSelectedCertificate();
    if (selected != GameState::kNoCertificate)
        listBox->SetIndex(uint32_t(selected));
    return 0;
}

int HighlightListBoxItem(CFActionListEntry* entry)
{
    const int32_t index = ScriptParam<int32_t>(entry, kButtonIndexKey, 0);
    // The check uses the highest possible certificate count, not the profile's current one, so an
    // index past the last certificate is still accepted here.
    if (!ScriptValueInRange("korvo_highlight_listbox_item", "m_button_index", index, 0, kMaxCertificates - 1))
        return 0;
    if (MenuItem_SingleIndexItem* item = IndexItemOf(PageNode(entry, "FE_030_List_Box")))
        item->SetIndex(uint32_t(index));
    return 0;
}

int IncreaseListBoxIndex(CFActionListEntry* entry)
{
    MenuItem_SingleIndexItem* item = IndexItemOf(ScriptParamNode(entry, kListBoxKey));
    // The comparison is done in 64 bits, so with no certificates the limit is -1 and index 0 does
    // not advance. With 3 certificates the index stops at 2.
    if (item && int64_t(item->GetIndex()) < int64_t(CertificateCount()) - 1)
        item->IncrementIndex(1);
    return 0;
}

int DecreaseListBoxIndex(CFActionListEntry* entry)
{
    MenuItem_SingleIndexItem* item = IndexItemOf(ScriptParamNode(entry, kListBoxKey));
    // Stops at index 0, so the unsigned index never wraps.
    if (item && item->GetIndex() > 0)
        item->DecrementIndex(1);
    return 0;
}

int HistoryConfigureCertificate(CFActionListEntry* entry)
{
    MenuItem_SingleIndexItem* item = IndexItemOf(PageNode(entry, "FE_030_List_Box"));
    // A missing list box reads as index 0, which then shows the first certificate if there is one.
    const int32_t index = item ? int32_t(item->GetIndex()) : 0;
    const ProfileSaveRecord* record = GameState::Instance()->GetProfileSaveRecord();
    Sector* sector = ScriptPageSector(entry);
    // Covers no profile, an empty history and an index past the end. All three clear the selection
    // and the texts.
    if (!record || index < 0 || index >= record->GetCertificateCount())
    {
        // An empty history: no certificate is made up for the page.
        GameState::Instance()->SetSelectedCertificate(GameState::kNoCertificate);
        ClearCertificate(sector, "FE_031_Certificate_Name", "FE_031_Certificate_Date", "FE_031_Certificate_Result");
        return 0;
    }
    // Storing the index lets the delete action and a later list-box set-up find this certificate.
    GameState::Instance()->SetSelectedCertificate(index);
    FillCertificate(sector, record->GetCertificate(index), "FE_031_Certificate_Name", "FE_031_Certificate_Date",
                    "FE_031_Certificate_Result");
    return 0;
}

int HistoryDeleteCertificate(CFActionListEntry*)
{
    GameState* state = GameState::Instance();
    ProfileSaveRecord* record = state->GetProfileSaveRecord();
    const int32_t selected = state->GetSelectedCertificate();
    // The selection is cleared before any checks, so after a delete attempt, successful or not, no
    // certificate stays selected.
    state->SetSelectedCertificate(GameState::kNoCertificate);
    if (!record || selected < 0 || selected >= record->GetCertificateCount())
        return 0;
    // Removing the entry at the selected index, for example 2 of 3, drops the third certificate. A
    // profile save is then requested so the removal is stored.
    record->RemoveCertificate(selected);
    RequestProfileSave();
    return 0;
}

} // namespace

// Looks for the certificate font in the current language first, then for any version. Without the
// manager, the font or a name, the width is 0.
float CertificateNameWidth(const char16_t* name)
{
    ResourceManager* manager = ResourceManager::Instance();
    const uint32_t hash = qkNameHash(kCertificateFont);
    CFResource* found =
        manager ? manager->FindResourceForLanguage(hash, QD_RES_FONT, qkGetLanguage(), 0) : nullptr;
    if (!found && manager)
        found = manager->FindResource(hash, QD_RES_FONT, 0);
    const Font* font = found ? static_cast<CFFontResource*>(found)->LoadedFont() : nullptr;
    if (!font || !name)
        return 0.0f;
    // Counts UTF-16 units up to the terminator; qdGetStringSize is given that length.
    uint32_t length = 0;
    while (name[length])
        ++length;
    float width = 0.0f, height = 0.0f;
    // Only the width is used; the height output is discarded.
    qdGetStringSize(font, name, length, &width, &height, nullptr, nullptr);
    return width;
}

void FillCertificate(Sector* sector, const ProfileCertificate& certificate, const char* nameNode,
                     const char* dateNode, const char* resultNode)
{
    if (!sector)
        return;
    if (BehaviourStringOverlay* name = TextOf(sector->FindNodeByName(nameNode)))
    {
        name->SetText(certificate.name);
        // For example, a name measuring 380 gets the fit flag and one measuring 420 has it
        // cleared. The layout flag is set in both cases.
        if (CertificateNameWidth(certificate.name) <= kCertificateNameWidth)
            name->flags |= tarsktech::overlay::STRING_FIT;
        else
            name->flags &= ~uint32_t(tarsktech::overlay::STRING_FIT);
        name->flags |= tarsktech::overlay::STRING_LAYOUT;
    }
    // The date is formatted as UTF-16 text and set on the date node as wide text, not through a
    // string overlay.
    const std::u16string date = certificate.date.Format();
    if (CFWorldNode* node = sector->FindNodeByName(dateNode))
        SetMenuWideText(date.c_str(), node);
    if (BehaviourStringOverlay* result = TextOf(sector->FindNodeByName(resultNode)))
        result->SetTextInt(certificate.score);
}

// Each of the three named nodes that exists gets empty text; missing ones are skipped. Without a
// sector nothing changes.
void ClearCertificate(Sector* sector, const char* nameNode, const char* dateNode, const char* resultNode)
{
    if (!sector)
        return;
    for (const char* name : {nameNode, dateNode, resultNode})
        if (CFWorldNode* node = sector->FindNodeByName(name))
            SetMenuWideText(u"", node);
}

// Ties each history action name to its handler in the game's script table.
void RegisterHistoryScriptHandlers()
{
    SetGameScriptHandler("korvo_history_configure_listbox", HistoryConfigureListBox);
    SetGameScriptHandler("korvo_highlight_listbox_item", HighlightListBoxItem);
    SetGameScriptHandler("korvo_increase_listbox_index", IncreaseListBoxIndex);
    SetGameScriptHandler("korvo_decrease_listbox_index", DecreaseListBoxIndex);
    SetGameScriptHandler("korvo_history_configure_certificate", HistoryConfigureCertificate);
    SetGameScriptHandler("korvo_history_delete_certificate", HistoryDeleteCertificate);
}
