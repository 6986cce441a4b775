// What the IQ test, its pages, calculator and timer do to the worlds they show in: the UI world of the
// mode "Mode_IQ_Test_UI" (nodes, overlays, action lists), the level world (the paper's corner and the
// page-turn lists), sounds, menu pages, and the props of the page on show (its answer sheet and what
// hangs from the sheet's nodes). The game's is GameExamWorld; tests record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NamedStringRecord;

class ExamWorld
{
  public:
    virtual ~ExamWorld() = default;

    // ---- the UI world; a missing node is left alone ----
    virtual bool HasUiNode(const char* name) = 0;
    virtual bool IsUiNodeVisible(const char* name) = 0;
    virtual void SetUiNodeVisible(const char* name, bool visible, bool recursive) = 0;
    // Greyed is the node's menu item locked.
    virtual void SetUiNodeGreyed(const char* name, bool greyed) = 0;
    virtual void RunUiList(const char* name) = 0;
    virtual void SetUiTextureRect(const char* name, float left, float top, float right, float bottom) = 0;
    virtual void SetUiText(const char* name, const std::u16string& text) = 0;
    // Both alterable value pairs of the node's overlay at once.
    virtual void MoveUiOverlay(const char* name, float x, float y) = 0;

    // ---- the level world, sounds and menus ----
    virtual void SetLevelNodeVisible(const char* name, bool visible) = 0;
    virtual void RunLevelList(const char* name) = 0;
    virtual void PlaySound(int32_t soundId) = 0;
    virtual void RequestMenuPage(int32_t pageId) = 0;

    // ---- the paper and the page on show ----
    virtual void ShowPaper() = 0;
    virtual void ReleasePaper() = 0;
    // A new answer sheet of that model replaces the page's props.
    virtual void ShowSheet(const char* model) = 0;
    // Deletes the sheet and everything hung from it.
    virtual void ClearSheet() = 0;
    // The text at the sheet's node replaces any earlier text there. wrapWidth 0: no wrapping.
    virtual void SetSheetText(const char* node, const std::u16string& text, float scale, int32_t glyphStyle,
                              float wrapWidth, float wrapHeight) = 0;
    virtual void RemoveSheetText(const char* node) = 0;
    // A model hung at the sheet's node (a mark, a tick or a cross).
    virtual void AttachSheetModel(const char* model, const char* node) = 0;
    // An answer button from its description with its label, joining the page's single-choice set, whose
    // toggles post the answer-toggled and answer-complete events.
    virtual void AddAnswerButton(const NamedStringRecord& description, const std::u16string& label,
                                 float labelScale, int32_t pressSound) = 0;
    // Chooses button i of the set without posting.
    virtual void ChooseAnswerButton(int32_t index) = 0;
    // The set's chosen buttons.
    virtual std::vector<int32_t> ChosenAnswerButtons() = 0;
    virtual void EnableAnswerButtons() = 0;
    // The answer buttons' input step: the pointer hovers them, and a click picks the one under it.
    virtual void HandleAnswerInput() {}
};
