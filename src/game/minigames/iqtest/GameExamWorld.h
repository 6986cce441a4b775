// The exam's worlds as the game has them: the world of the mode "Mode_IQ_Test_UI", the game's current
// (level) world, the game's music player and menus, and the props of the paper and of the page on show
// made in the game screen's scene. Names that the worlds lack are left alone.
#pragma once

#include <memory>
#include <vector>

#include "game/minigames/iqtest/ExamWorld.h"

class Button3D;
class CFMode_World;
class ChoiceGroup;
class GameEventQueue;
class ModelProp;
class PropContainer;
class ScreenViewInterface;
class SymbolText;

class GameExamWorld : public ExamWorld
{
  public:
    // Neither is owned; the answer buttons' events go into the queue.
    GameExamWorld(ScreenViewInterface* scene, GameEventQueue* queue);
    ~GameExamWorld() override;

    bool HasUiNode(const char* name) override;
    bool IsUiNodeVisible(const char* name) override;
    void SetUiNodeVisible(const char* name, bool visible, bool recursive) override;
    void SetUiNodeGreyed(const char* name, bool greyed) override;
    void RunUiList(const char* name) override;
    void SetUiTextureRect(const char* name, float left, float top, float right, float bottom) override;
    void SetUiText(const char* name, const std::u16string& text) override;
    void MoveUiOverlay(const char* name, float x, float y) override;
    void SetLevelNodeVisible(const char* name, bool visible) override;
    void RunLevelList(const char* name) override;
    void PlaySound(int32_t soundId) override;
    void RequestMenuPage(int32_t pageId) override;
    void ShowPaper() override;
    void ReleasePaper() override;
    void ShowSheet(const char* model) override;
    void ClearSheet() override;
    void SetSheetText(const char* node, const std::u16string& text, float scale, int32_t glyphStyle,
                      float wrapWidth, float wrapHeight) override;
    void RemoveSheetText(const char* node) override;
    void AttachSheetModel(const char* model, const char* node) override;
    void AddAnswerButton(const NamedStringRecord& description, const std::u16string& label, float labelScale,
                         int32_t pressSound) override;
    void ChooseAnswerButton(int32_t index) override;
    std::vector<int32_t> ChosenAnswerButtons() override;
    void EnableAnswerButtons() override;
    void HandleAnswerInput() override;

    // The text at the sheet's node; null when there is none.
    SymbolText* GetSheetText(const char* node) const;
    PropContainer* GetSheet() const { return m_sheet.get(); }
    // The answer button i and its label text; null when there is none.
    Button3D* GetAnswerButton(int32_t index) const;
    SymbolText* GetAnswerLabel(int32_t index) const;

  private:
    struct SheetText
    {
        std::string node;
        std::unique_ptr<SymbolText> text;
    };

    CFMode_World* UiWorld() const;
    // The top page of the exam's menu lets go of its highlight (the keys bring it back).
    void ReleaseMenuHighlight();

    ScreenViewInterface* m_scene;
    GameEventQueue* m_queue;
    std::unique_ptr<PropContainer> m_paper;
    std::unique_ptr<PropContainer> m_sheet;
    std::vector<SheetText> m_texts;
    std::vector<std::unique_ptr<ModelProp>> m_marks;
    std::unique_ptr<ChoiceGroup> m_buttons; // owns the buttons
    int32_t m_lastPointerX = 0, m_lastPointerY = 0;
};
