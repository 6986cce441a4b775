// The exam's worlds in the game.
#include "game/minigames/iqtest/GameExamWorld.h"

#include <algorithm>

#include "app/Application.h"
#include "app/ModeStack.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "game/engine/GameModeMenuHandler.h"
#include "game/core/GameConstants.h"
#include "game/core/GameEventIds.h"
#include "game/core/GameState.h"
#include "game/core/GamePlayerBase.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/Button3D.h"
#include "game/play/ChoiceGroup.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/SoundPlayer.h"
#include "game/core/SymbolColour.h"
#include "game/play/SymbolText.h"
#include "game/play/TextLabel.h"
#include "game/play/GameScriptHelpers.h"
#include "game/play/ModeNodeState.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
const char* const kExamUiModeName = "Mode_IQ_Test_UI";
const char* const kExamPaperModel = "M_ex_Paper";
constexpr int32_t kExamWorldByName = 1;
constexpr uint32_t kExamOverlayCurve = 4;
// The exam's text sizes and wrap widths are given in sheet units; the desk world models its sheets at this
// many world units to the sheet unit.
constexpr float kExamSheetUnit = 12.0f;
// A text stands this far before its node toward the desk camera, so the button or mark that shares the node
// never covers it.
constexpr float kExamTextLift = -8.0f;

// Hangs the text at the sheet's node, lifted off the page.
bool ExamHangText(SymbolText* text, PropContainer* sheet, const char* node)
{
    PropContainer* root = text->GetRoot();
    if (!root || !text->AttachToNamed(sheet, node))
        return false;
    root->SetPosition({0.0f, 0.0f, kExamTextLift});
    text->PlaceRoot();
    return true;
}
} // namespace

GameExamWorld::GameExamWorld(ScreenViewInterface* scene, GameEventQueue* queue)
    : m_scene(scene), m_queue(queue)
{
}

GameExamWorld::~GameExamWorld()
{
    ClearSheet();
    ReleasePaper();
}

CFMode_World* GameExamWorld::UiWorld() const
{
    ModeStack* stack = GetApplicationModeStack();
    return stack ? dynamic_cast<CFMode_World*>(stack->FindModeByName(kExamUiModeName, false, true)) : nullptr;
}

bool GameExamWorld::HasUiNode(const char* name)
{
    CFMode_World* world = UiWorld();
    return world && name && world->FindNodeByName(name, kExamWorldByName);
}

bool GameExamWorld::IsUiNodeVisible(const char* name)
{
    return IsModeNodeVisible(name, UiWorld());
}

void GameExamWorld::SetUiNodeVisible(const char* name, bool visible, bool recursive)
{
    SetModeNodeVisible(name, visible, UiWorld(), recursive);
}

void GameExamWorld::SetUiNodeGreyed(const char* name, bool greyed)
{
    SetModeNodeGreyed(name, greyed, UiWorld());
}

void GameExamWorld::RunUiList(const char* name)
{
    RunModeNodeActions(name, UiWorld());
}

void GameExamWorld::SetUiTextureRect(const char* name, float left, float top, float right, float bottom)
{
    SetModeMenuTextureRect(name, left, top, right, bottom, UiWorld());
}

void GameExamWorld::SetUiText(const char* name, const std::u16string& text)
{
    CFMode_World* world = UiWorld();
    if (CFWorldNode* node = world && name ? world->FindNodeByName(name, kExamWorldByName) : nullptr)
        SetMenuWideText(text.c_str(), node);
}

void GameExamWorld::MoveUiOverlay(const char* name, float x, float y)
{
    CFMode_World* world = UiWorld();
    CFWorldNode* node = world && name ? world->FindNodeByName(name, kExamWorldByName) : nullptr;
    if (tarsktech::overlay::BehaviourOverlay* overlay = GetNodeMenuOverlay(node))
    {
        overlay->AlterPositionXYTo(x, y, 0.0f, kExamOverlayCurve, false);
        overlay->AlterScaleTo(x, y, 0.0f, kExamOverlayCurve, false);
    }
}

void GameExamWorld::SetLevelNodeVisible(const char* name, bool visible)
{
    CFMode_World* world = GetCurrentWorld();
    if (CFWorldNode* node = world && name ? world->FindNodeByName(name, kExamWorldByName) : nullptr)
        node->SetVisible(visible, false);
}

void GameExamWorld::RunLevelList(const char* name)
{
    RunModeNodeActions(name, GetCurrentWorld());
}

void GameExamWorld::PlaySound(int32_t soundId)
{
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->PlayOnce(soundId, 1.0f);
}

void GameExamWorld::RequestMenuPage(int32_t pageId)
{
    PostMenuMoveToPage(pageId);
}

void GameExamWorld::ShowPaper()
{
    if (!m_paper)
        m_paper = std::make_unique<PropContainer>(-1, kExamPaperModel, m_scene, 0);
    m_paper->Show();
}

void GameExamWorld::ReleasePaper()
{
    m_paper.reset();
}

void GameExamWorld::ShowSheet(const char* model)
{
    ClearSheet();
    m_sheet = std::make_unique<PropContainer>(-1, model, m_scene, 0);
    m_sheet->Show();
}

void GameExamWorld::ClearSheet()
{
    // What hangs from the sheet goes before it.
    m_buttons.reset();
    m_marks.clear();
    m_texts.clear();
    m_sheet.reset();
}

void GameExamWorld::SetSheetText(const char* node, const std::u16string& text, float scale,
                                 int32_t glyphStyle, float wrapWidth, float wrapHeight)
{
    if (!m_sheet || !node)
        return;
    RemoveSheetText(node);
    TextWrapBox box = {UnsetVector2f.x, UnsetVector2f.y};
    if (wrapWidth > 0.0f)
        box = {wrapWidth * kExamSheetUnit, wrapHeight * kExamSheetUnit};
    TextAlignment alignment;
    alignment.horizontal = kTextAlignCentre; // each sheet node is the middle of its text's place
    std::unique_ptr<SymbolText> shown = CreateSymbolText(SymbolColour(kSymbolColourBlack), box,
                                                         scale * kExamSheetUnit, alignment, m_scene, glyphStyle);
    if (!shown)
        return;
    shown->SetText(text);
    ExamHangText(shown.get(), m_sheet.get(), node);
    shown->Show();
    m_texts.push_back({node, std::move(shown)});
}

SymbolText* GameExamWorld::GetSheetText(const char* node) const
{
    for (const SheetText& t : m_texts)
        if (node && t.node == node)
            return t.text.get();
    return nullptr;
}

Button3D* GameExamWorld::GetAnswerButton(int32_t index) const
{
    if (!m_buttons || index < 0 || index >= int32_t(m_buttons->GetCount()))
        return nullptr;
    return dynamic_cast<Button3D*>(m_buttons->GetWidget(index));
}

SymbolText* GameExamWorld::GetAnswerLabel(int32_t index) const
{
    Button3D* button = GetAnswerButton(index);
    auto* label = button ? dynamic_cast<TextLabel*>(button->GetListener()) : nullptr;
    return label ? label->GetText() : nullptr;
}

void GameExamWorld::RemoveSheetText(const char* node)
{
    for (size_t i = m_texts.size(); i-- > 0;)
        if (m_texts[i].node == node)
            m_texts.erase(m_texts.begin() + std::ptrdiff_t(i));
}

void GameExamWorld::AttachSheetModel(const char* model, const char* node)
{
    if (!m_sheet)
        return;
    auto mark = std::make_unique<ModelProp>(-1, model, m_scene);
    m_sheet->AttachChild(mark.get(), node);
    mark->Show();
    m_marks.push_back(std::move(mark));
}

void GameExamWorld::AddAnswerButton(const NamedStringRecord& description, const std::u16string& label,
                                    float labelScale, int32_t pressSound)
{
    if (!m_sheet)
        return;
    if (!m_buttons)
        m_buttons =
            std::make_unique<ChoiceGroup>(1, m_queue, GameEvent_AnswerToggled, GameEvent_AnswerComplete);
    auto* button = new Button3D(description, m_sheet.get(), m_scene);
    // The button stands on its node of the sheet, not where its model was laid out (the place its copy was
    // made at), so its corners are measured for the pointer where it shows.
    if (ModelProp* prop = button->GetProp())
    {
        const Vec3& laidOut = prop->GetBasePosition();
        prop->SetPosition({-laidOut.x, -laidOut.y, -laidOut.z});
        prop->PlaceUnderParent();
    }
    // A pressed button posts its id into the queue, where the set sees it and toggles the choice.
    button->SetEventSet(m_queue);
    if (!label.empty())
    {
        auto* text = new TextLabel(label, labelScale * kExamSheetUnit, m_scene);
        button->SetListener(text);
        // The label stands on the button's node of the sheet, in front of the button's face.
        if (text->GetText())
            ExamHangText(text->GetText(), m_sheet.get(), description.GetNodeName().c_str());
    }
    button->SetPressSound(pressSound);
    m_buttons->Add(button);
    button->Open();
}

void GameExamWorld::ChooseAnswerButton(int32_t index)
{
    if (m_buttons && index >= 0 && index < int32_t(m_buttons->GetCount()))
        m_buttons->Choose(index);
}

std::vector<int32_t> GameExamWorld::ChosenAnswerButtons()
{
    return m_buttons ? m_buttons->GetChosen() : std::vector<int32_t>();
}

void GameExamWorld::EnableAnswerButtons()
{
    if (m_buttons)
        for (int32_t i = 0; i < int32_t(m_buttons->GetCount()); ++i)
            m_buttons->EnsureEnabled(i);
}

void GameExamWorld::HandleAnswerInput()
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    GamePadSet* pads = GamePadSet::Instance();
    if (!m_buttons || !player || !pads)
        return;
    const int32_t x = pads->GetRawPointerX(), y = pads->GetRawPointerY();
    if (x == kGamePadNoPointer || y == kGamePadNoPointer)
        return;
    // The buttons project their corners to display pixels, as the raw pointer is measured.
    const WidgetPointer pointer = {int16_t(std::clamp(x, -32767, 32767)), int16_t(std::clamp(y, -32767, 32767))};
    m_buttons->PointerMoveAll(pointer);
    // A pointer moved onto an answer takes the highlight from the exam's menu, so the click there picks the
    // answer and no menu item; a pointer resting there leaves the highlight to the keys once they took it back
    // (the select button is a key's as well as the pointer's: a press does not tell them apart).
    const bool moved = x != m_lastPointerX || y != m_lastPointerY;
    m_lastPointerX = x;
    m_lastPointerY = y;
    if (moved)
        for (int32_t i = 0; i < int32_t(m_buttons->GetCount()); ++i)
            if (Widget* button = m_buttons->GetWidget(i); button && button->Contains(pointer))
            {
                ReleaseMenuHighlight();
                break;
            }
    if (player->WasPressed(kGameButtonSelect))
    {
        m_buttons->ArmAll(pointer);
        m_buttons->PointerPressAll(pointer);
    }
    if (player->WasReleased(kGameButtonSelect))
        m_buttons->PointerReleaseAll(pointer);
}

void GameExamWorld::ReleaseMenuHighlight()
{
    ModeStack* stack = GetApplicationModeStack();
    auto* ui = stack ? dynamic_cast<GameModeMenuHandler*>(stack->FindModeByName(kExamUiModeName, false, true))
                     : nullptr;
    MenuSystem* menu = ui ? ui->Menu() : nullptr;
    tarsktech::framework::menu::MenuPage* page = menu ? menu->GetTopPage() : nullptr;
    if (page && page->items && page->items->highlighted)
        page->items->SetHighlightedDirect(nullptr);
}
