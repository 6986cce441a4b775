// A row of up to five coloured symbols and the change rules that turn one row into another: random rows,
// a rule that fits the row and the difficulty, the change itself, comparison, and the row's symbol props
// on a board prop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class GlyphPropFactory;
class PropContainer;
class ScreenViewInterface;

// Change rules.
enum SymbolRule : int32_t
{
    kRuleAddNewColour = 0,
    kRuleRemove = 1,
    kRuleAddSameColour = 2,
    kRuleReshapeNewColour = 3,
    kRuleNewColour = 4,
    kRuleReshapeSameColour = 5,
    kRuleSameColour = 6,
    kRuleReshape = 7,
    kRuleNone = 8,
};

class SymbolSet
{
  public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kEmptyShape = INT32_MIN;
    static constexpr int32_t kEmptyColour = 9; // white
    static constexpr char16_t kFirstShapeGlyph = 0x4048;

    struct Slot
    {
        int32_t shape; // 0..2, or kEmptyShape
        int32_t colour; // 2..7; an emptied slot keeps its colour
    };

    // Between minCount and maxCount symbols of random shape and colour, spread over the five slots.
    SymbolSet(int32_t minCount, int32_t maxCount);
    ~SymbolSet();
    SymbolSet(const SymbolSet&) = delete;
    SymbolSet& operator=(const SymbolSet&) = delete;

    // A glyph prop per symbol under the board's node Node_01..Node_05 of its slot; null factory: the
    // world's.
    void BuildProps(PropContainer* board, ScreenViewInterface* scene, GlyphPropFactory* factory = nullptr);
    void ReleaseProps();
    uint32_t GetPropCount() const { return uint32_t(m_props.size()); }
    PropContainer* GetPropAt(uint32_t i) const { return m_props[i].get(); }

    // Every slot the same in shape and colour, empty slots too.
    bool Equals(const SymbolSet& other) const;
    bool Differs(const SymbolSet& other) const { return !Equals(other); }

    int32_t CountSymbols() const;
    bool HasSymbols() const { return CountSymbols() > 0; }
    int32_t CountShapes() const;
    bool HasAllShapes() const { return CountShapes() == 3; }
    // The distinct colours of the symbols in the order they first appear.
    std::vector<int32_t> ListColours() const;
    bool HasSeveralColours() const { return ListColours().size() > 1; }

    bool IsRuleApplicable(int32_t rule) const;
    // A rule for the difficulty (0..1) that fits the row; kRuleNone when none does.
    int32_t PickRule(float difficulty) const;
    // An inapplicable rule changes nothing.
    void ApplyRule(int32_t rule);

    const Slot& GetSlot(int32_t i) const { return m_slots[i]; }
    void SetSlot(int32_t i, const Slot& slot) { m_slots[i] = slot; }

  private:
    bool HasSymbolAt(int32_t i) const { return m_slots[i].shape != kEmptyShape; }
    int32_t RandomSlot(bool holdingSymbol) const;
    int32_t PickColour(bool existing, int32_t avoid) const;
    void AddSymbol(bool existing);
    void ChangeSymbol(bool changeShape, int32_t colourMode);

    Slot m_slots[kSlotCount];
    std::vector<std::unique_ptr<PropContainer>> m_props;
};
