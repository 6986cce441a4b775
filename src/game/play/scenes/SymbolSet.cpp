// Symbol rows and their change rules.
#include "game/play/scenes/SymbolSet.h"

#include <algorithm>
#include <cstdio>

#include "game/core/GameRandom.h"
#include "game/play/GlyphPropFactory.h"
#include "game/play/PropContainer.h"
#include "kernel/services/qkLog.h"

namespace
{
// The retry cap for RandomSlot and PickColour, and for the redraws inside PickColour.
constexpr int32_t kSymbolSearchLimit = 100;
constexpr int32_t kSymbolDrawOrder = 64;

int32_t RandomSymbolColour()
{
    // The +2 shift keeps symbol colours in the 2..7 range that Slot lists, so they never match
    // kEmptyColour.
    return int32_t(RandomBelow(6)) + 2;
}

bool ColourListContains(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

SymbolSet::SymbolSet(int32_t minCount, int32_t maxCount)
{
    for (Slot& slot : m_slots)
        slot = {kEmptyShape, kEmptyColour};
    // Counts outside 0..5 are trimmed: a draw of 7 makes 5 symbols and a negative draw makes none.
    const int32_t n = std::clamp(RandomInRange(minCount, maxCount), 0, kSlotCount);
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t shape = int32_t(RandomBelow(3));
        m_slots[i] = {shape, RandomSymbolColour()};
    }
    // The first n slots hold the symbols until these ten swaps of two different slots scatter them
    // and the empty slots over the row.
    for (int32_t k = 0; k < 10; ++k)
    {
        const int32_t a = int32_t(RandomBelow(kSlotCount));
        const int32_t b = int32_t(RandomBelowExcept(kSlotCount, a));
        std::swap(m_slots[a], m_slots[b]);
    }
}

SymbolSet::~SymbolSet() = default;

void SymbolSet::BuildProps(PropContainer* board, ScreenViewInterface* scene, GlyphPropFactory* factory)
{
    if (!factory)
        factory = GetWorldGlyphPropFactory();
    if (!factory)
        return;
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        // Only slots holding a symbol get a prop, so prop indices skip gaps: symbols in slots 1
        // and 3 become props 0 and 1.
        if (!HasSymbolAt(i))
            continue;
        std::unique_ptr<PropContainer> prop =
            factory->CreateGlyph(char16_t(kFirstShapeGlyph + m_slots[i].shape), scene, m_slots[i].colour, 1);
        if (!prop)
            continue;
        prop->SetScale(1.0f);
        // Each slot draws above the one before it, from 64 for slot 0 to 68 for slot 4.
        prop->SetDrawOrder(kSymbolDrawOrder + i);
        if (board)
        {
            char node[24];
            // Node names count from 1, so slot 0 goes under "Node_01".
            std::snprintf(node, sizeof node, "Node_%02d", int(i + 1));
            board->AttachChild(prop.get(), node);
            prop->SetPosition(board->GetPosition());
        }
        m_props.push_back(std::move(prop));
    }
}

void SymbolSet::ReleaseProps()
{
    m_props.clear();
}

bool SymbolSet::Equals(const SymbolSet& other) const
{
    // Colours are compared even in empty slots, so two rows emptied at the same slot can still
    // differ by the colour each kept.
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (m_slots[i].shape != other.m_slots[i].shape || m_slots[i].colour != other.m_slots[i].colour)
            return false;
    return true;
}

int32_t SymbolSet::CountSymbols() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < kSlotCount; ++i)
        n += HasSymbolAt(i);
    return n;
}

int32_t SymbolSet::CountShapes() const
{
    bool seen[3] = {false, false, false};
    int32_t n = 0;
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        const int32_t shape = m_slots[i].shape;
        // Only shapes 0..2 are counted, so kEmptyShape never adds to the total.
        if (shape >= 0 && shape < 3 && !seen[shape])
        {
            seen[shape] = true;
            ++n;
        }
    }
    return n;
}

std::vector<int32_t> SymbolSet::ListColours() const
{
    std::vector<int32_t> colours;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (HasSymbolAt(i) && !ColourListContains(colours, m_slots[i].colour))
            colours.push_back(m_slots[i].colour);
    return colours;
}

bool SymbolSet::IsRuleApplicable(int32_t rule) const
{
    switch (rule)
    {
    case kRuleAddNewColour:
    case kRuleAddSameColour: return CountSymbols() < kSlotCount;
    case kRuleRemove:
    case kRuleReshapeNewColour:
    case kRuleNewColour:
    case kRuleReshape: return HasSymbols();
    case kRuleReshapeSameColour:
    // A same-colour change must land on a colour other than the slot's own, so the row needs at
    // least two colours.
    case kRuleSameColour: return HasSeveralColours();
    // Values above kRuleReshape, kRuleNone included, always apply; negative values never do.
    default: return rule > kRuleReshape;
    }
}

int32_t SymbolSet::PickRule(float difficulty) const
{
    if (!HasSymbols())
        return kRuleAddNewColour;
    // r is a draw from -1..2 plus 7 times the difficulty, rounded down: difficulty 0.5 gives 2..5,
    // and difficulty 1 gives 6..9, which the next test turns into 7 for anything above 6.
    int32_t r = RandomInRange(-1, 2) + int32_t(7.0f * std::clamp(difficulty, 0.0f, 1.0f));
    if (r < 1)
        r = 0;
    if (r > 6)
        r = 7;
    // The walk moves up to the next rule that fits; with a symbol present kRuleReshape always
    // applies, so the walk ends there at the latest.
    while (r <= kRuleReshape && !IsRuleApplicable(r))
        ++r;
    return r;
}

void SymbolSet::ApplyRule(int32_t rule)
{
    if (!IsRuleApplicable(rule))
        return;
    switch (rule)
    {
    case kRuleAddNewColour: AddSymbol(false); break;
    // Removing clears only the shape; the slot keeps its colour, which Equals still compares.
    case kRuleRemove: m_slots[RandomSlot(true)].shape = kEmptyShape; break;
    // Without a symbol there is no colour to copy: a new one it is.
    case kRuleAddSameColour: AddSymbol(HasSymbols()); break;
    // colourMode 1 gives a colour absent from the row, 2 one already in it, and 0 leaves the
    // colour as it is.
    case kRuleReshapeNewColour: ChangeSymbol(true, 1); break;
    case kRuleNewColour: ChangeSymbol(false, 1); break;
    case kRuleReshapeSameColour: ChangeSymbol(true, 2); break;
    case kRuleSameColour: ChangeSymbol(false, 2); break;
    case kRuleReshape: ChangeSymbol(true, 0); break;
    default: break;
    }
}

int32_t SymbolSet::RandomSlot(bool holdingSymbol) const
{
    int32_t slot = 0;
    // Callers reach this only through applicable rules, so a slot of the wanted kind exists; after
    // 100 misses the last slot drawn is returned anyway.
    for (int32_t tries = 0; tries < kSymbolSearchLimit; ++tries)
    {
        slot = int32_t(RandomBelow(kSlotCount));
        if (HasSymbolAt(slot) == holdingSymbol)
            return slot;
    }
    qkLog("SymbolSet: no %s slot after %d tries\n", holdingSymbol ? "symbol" : "empty", int(kSymbolSearchLimit));
    return slot;
}

int32_t SymbolSet::PickColour(bool existing, int32_t avoid) const
{
    const std::vector<int32_t> colours = ListColours();
    int32_t c = 0;
    for (int32_t tries = 0; tries < kSymbolSearchLimit; ++tries)
    {
        c = RandomSymbolColour();
        // An existing colour is taken from the row, or drawn at random when the row has none; a
        // new colour is redrawn until the row lacks it, with at most 100 redraws.
        if (existing)
        {
            if (!colours.empty())
                c = colours[RandomBelow(uint32_t(colours.size()))];
        }
        else
        {
            int32_t redraws = 0;
            while (ColourListContains(colours, c) && redraws++ < kSymbolSearchLimit)
                c = RandomSymbolColour();
        }
        // kEmptyColour as avoid means no restriction, because symbol colours never take that
        // value.
        if (avoid == kEmptyColour || c != avoid)
            return c;
    }
    qkLog("SymbolSet: no colour other than %d after %d tries\n", int(avoid), int(kSymbolSearchLimit));
    return c;
}

void SymbolSet::AddSymbol(bool existing)
{
    Slot& slot = m_slots[RandomSlot(false)];
    const int32_t shape = int32_t(RandomBelow(3));
    RandomBelow(6);
    // The colour comes from the row as it was: the new slot's stale colour is no candidate.
    slot.colour = PickColour(existing, kEmptyColour);
    slot.shape = shape;
}

void SymbolSet::ChangeSymbol(bool changeShape, int32_t colourMode)
{
    Slot& slot = m_slots[RandomSlot(true)];
    if (changeShape)
        slot.shape = int32_t(RandomBelowExcept(3, slot.shape));
    if (colourMode == 1)
        slot.colour = PickColour(false, slot.colour);
    else if (colourMode == 2)
        slot.colour = PickColour(true, slot.colour);
}
