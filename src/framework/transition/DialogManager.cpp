// The dialog manager: finding the dialog properties and building the dialog box and screen messages.
#include "framework/transition/DialogManager.h"

#include "behaviours/CFBehaviourDataTable.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuData.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/transition/DialogBox.h"
#include "framework/transition/MenuHosts.h"
#include "framework/transition/ScreenMessages.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
const CFDataTable* DmTableOf(CFWorldNode* node)
{
    // Returns null for a missing or invalid node, a node without a data table behaviour, or a
    // behaviour of another class.
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_DATA_TABLE);
    return b && b->IsA(CFBehaviourDataTable::ClassNameHash()) ? &static_cast<CFBehaviourDataTable*>(b)->table
                                                              : nullptr;
}

FrameworkManager* DmCreate(CFMode* owner)
{
    // Registered as the creator for kManagerDialogs; the manager is allocated from the fades,
    // dialogs and overlays pool.
    return NewFrameworkObject<DialogManager>(kPoolFadesDialogsOverlays, owner);
}
} // namespace

DialogManager::DialogManager(CFMode* ownerMode) : FrameworkManager(ownerMode) {}

DialogManager::~DialogManager()
{
    // Each pointer is cleared before its object is deleted, the dialog box first and then the
    // screen messages.
    DialogBox* box = dialogBox;
    dialogBox = nullptr;
    DeleteFrameworkObject(box);
    ScreenMessages* messages = screenMessages;
    screenMessages = nullptr;
    DeleteFrameworkObject(messages);
}

void DialogManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    static const uint32_t kPropsType = qkNameHash("Framework_ScreenDialog_Properties");
    CFWorldNode* props = mainSector ? mainSector->FindNextNode(kPropsType, 0, nullptr) : nullptr;
    CFEntityClass* data = props ? props->EntityClass() : nullptr;
    if (!data)
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "DialogManager: no Framework_ScreenDialog_Properties node in the main sector\n");
    const CFDataTable* tables[4] = {};
    // Tables are read in kDialogPropsTables order, which is the order DialogBox expects; without
    // property data all four stay null.
    for (int32_t i = 0; i < 4 && data; ++i)
        tables[i] = DmTableOf(MenuDataNode(data, kDialogPropsTables[i], props));
    // The box is built even without tables; if owner is not a CFMode_World, the cast yields null
    // for the menu system's owner.
    dialogBox = NewFrameworkObject<DialogBox>(
        kPoolDialogs, dynamic_cast<CFMode_World*>(owner), static_cast<Sector* const*>(sectors.sectors),
        uint32_t(sectors.count), static_cast<const CFDataTable* const*>(tables));
    // Without property data, the screen messages are built with a null node.
    CFWorldNode* messageNode = data ? MenuDataNode(data, kDialogPropsMessageNode, props) : nullptr;
    screenMessages = NewFrameworkObject<ScreenMessages>(kPoolDialogs, messageNode);
}

void DialogManager::Update()
{
    // The dialog box is updated before the screen messages each frame.
    if (dialogBox)
        dialogBox->Update(GetMenuHostLocalUsers());
    if (screenMessages)
        screenMessages->Update();
}

void InstallDialogManager()
{
    SetGlobalManagerCreator(kManagerDialogs, DmCreate);
}
