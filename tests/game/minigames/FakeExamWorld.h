// An exam world that records what the IQ test does to it: node visibility and greying, overlay
// rectangles, texts and moves, lists run, sounds, menu pages, and the page's sheet, texts, marks and
// answer buttons. Nodes named in `nodes` exist; every other node is missing.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/minigames/iqtest/ExamWorld.h"
#include "game/core/NamedStringRecord.h"

// Fields are compared with exact float equality, so the tests compare against values built the
// same way. MoveUiOverlay stores a point as {x, y, x, y}.
struct ExamRect
{
    float left, top, right, bottom;
    bool operator==(const ExamRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Each override only records the call. Visibility, greying and texts start with no entry, and
// ShowSheet or ClearSheet resets every sheet field together.
class FakeExamWorld : public ExamWorld
{
  public:
    struct Text
    {
        std::u16string text;
        float scale;
        int32_t glyphStyle;
        float wrapWidth;
    };

    bool HasUiNode(const char* name) override { return nodes.count(name) != 0; }
    // A node never set reads as hidden. The count check comes first, so operator[] never adds an
    // entry and tests can still see untouched nodes.
    bool IsUiNodeVisible(const char* name) override { return visible.count(name) && visible[name]; }
    // The third argument is ignored.
    void SetUiNodeVisible(const char* name, bool v, bool) override { visible[name] = v; }
    void SetUiNodeGreyed(const char* name, bool g) override { greyed[name] = g; }
    void RunUiList(const char* name) override { lists.push_back(name); }
    // rects keeps only the last rect set for each name, while rectLog keeps every call in order.
    void SetUiTextureRect(const char* name, float l, float t, float r, float b) override
    {
        rects[name] = {l, t, r, b};
        rectLog.push_back(name);
    }
    void SetUiText(const char* name, const std::u16string& text) override
    {
        uiTexts[name] = text;
        // Each UTF-16 unit becomes one char, which keeps ASCII texts as written.
        uiTextLog.push_back(std::string(name) + "=" + std::string(text.begin(), text.end()));
    }
    void MoveUiOverlay(const char* name, float x, float y) override { overlayAt[name] = {x, y, x, y}; }
    void SetLevelNodeVisible(const char* name, bool v) override { levelVisible[name] = v; }
    void RunLevelList(const char* name) override { levelLists.push_back(name); }
    void PlaySound(int32_t id) override { sounds.push_back(id); }
    void RequestMenuPage(int32_t id) override { menuPages.push_back(id); }
    void ShowPaper() override { ++paperShows; }
    // Release resets the count to zero rather than taking one off.
    void ReleasePaper() override { paperShows = 0; }
    // Clearing first means a new sheet starts with no texts, marks, buttons, choice or enablement
    // left over from the previous one.
    void ShowSheet(const char* model) override
    {
        ClearSheet();
        sheet = model;
    }
    void ClearSheet() override
    {
        sheet.clear();
        sheetTexts.clear();
        marks.clear();
        buttons.clear();
        chosen.clear();
        buttonsEnabled = 0;
    }
    // The last float is ignored.
    void SetSheetText(const char* node, const std::u16string& text, float scale, int32_t glyphStyle,
                      float wrapWidth, float) override
    {
        sheetTexts[node] = {text, scale, glyphStyle, wrapWidth};
    }
    void RemoveSheetText(const char* node) override { sheetTexts.erase(node); }
    // Recorded as "model@node", for example "Green_Mark@Mark_C".
    void AttachSheetModel(const char* model, const char* node) override
    {
        marks.push_back(std::string(model) + "@" + node);
    }
    // Recorded as "prop/node:label sound", for example "exam_A01/Answer_A:one 85"; the float is
    // ignored.
    void AddAnswerButton(const NamedStringRecord& d, const std::u16string& label, float,
                         int32_t sound) override
    {
        buttons.push_back(d.GetPropName() + "/" + d.GetNodeName() + ":" +
                          std::string(label.begin(), label.end()) + " " + std::to_string(sound));
    }

    // The page adds to chosen through this call, and tests also set it directly to stand for the
    // player's choice; ChosenAnswerButtons returns a copy of it.
    void ChooseAnswerButton(int32_t index) override { chosen.push_back(index); }
    std::vector<int32_t> ChosenAnswerButtons() override { return chosen; }
    void EnableAnswerButtons() override { ++buttonsEnabled; }
    void HandleAnswerInput() override { ++answerInputs; }

    std::string UiText(const char* name) const
    {
        auto it = uiTexts.find(name);
        return it == uiTexts.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
    }
    std::string SheetText(const char* node) const
    {
        auto it = sheetTexts.find(node);
        return it == sheetTexts.end() ? "<none>"
                                      : std::string(it->second.text.begin(), it->second.text.end());
    }
    // A name never greyed reads as false.
    bool Greyed(const char* name) const
    {
        auto it = greyed.find(name);
        return it != greyed.end() && it->second;
    }

    // Only names listed here exist for HasUiNode.
    std::set<std::string> nodes;
    std::map<std::string, bool> visible;
    std::map<std::string, bool> greyed;
    std::vector<std::string> lists;
    std::map<std::string, ExamRect> rects;
    std::vector<std::string> rectLog;
    std::map<std::string, std::u16string> uiTexts;
    std::vector<std::string> uiTextLog;
    std::map<std::string, ExamRect> overlayAt;
    std::map<std::string, bool> levelVisible;
    std::vector<std::string> levelLists;
    std::vector<int32_t> sounds;
    std::vector<int32_t> menuPages;
    int32_t paperShows = 0;
    std::string sheet;
    std::map<std::string, Text> sheetTexts;
    std::vector<std::string> marks;
    std::vector<std::string> buttons;
    std::vector<int32_t> chosen;
    int32_t buttonsEnabled = 0;
    int32_t answerInputs = 0;
};
