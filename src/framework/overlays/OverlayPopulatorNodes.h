// Populator nodes: data-table behaviours whose rows ("Framework_OverlayPopulator_String" or
// "_Texture") become a populator list at initialisation stage 0. Rows are outside input: the list ends
// at the first row of another type.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourDataTable.h"

class CFStringTableResource;
class COverlayPopulator;

class COverlayPopulatorWorldNode : public CFBehaviourDataTable
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourDataTable, "COverlayPopulatorWorldNode")

  public:
    explicit COverlayPopulatorWorldNode(CFWorldNode* node) : CFBehaviourDataTable(node) {}
    ~COverlayPopulatorWorldNode() override;
    // The data table's stage work; stage 0 builds the list in the node's pool (default 8).
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    virtual void Build(int32_t pool) = 0;

    COverlayPopulator* list = nullptr; // owned; null when nothing was built
};

namespace tarsktech::framework::overlays::populator
{
class COverlayPopulatorStringWorldNode : public COverlayPopulatorWorldNode
{
    KORVO_BEHAVIOUR_CLASS(COverlayPopulatorWorldNode,
                          "tarsktech::framework::overlays::populator::COverlayPopulatorStringWorldNode")

  public:
    explicit COverlayPopulatorStringWorldNode(CFWorldNode* node) : COverlayPopulatorWorldNode(node) {}
    ~COverlayPopulatorStringWorldNode() override;
    // Each row's table is looked up for the kept language, else by name hash and type alone.
    void Build(int32_t pool) override;

    CFStringTableResource* frameworkStrings = nullptr; // "Framework_Strings" for the language, held
    int32_t language = -1;                             // -1 until the first build
};

class COverlayPopulatorTextureWorldNode : public COverlayPopulatorWorldNode
{
    KORVO_BEHAVIOUR_CLASS(COverlayPopulatorWorldNode,
                          "tarsktech::framework::overlays::populator::COverlayPopulatorTextureWorldNode")

  public:
    explicit COverlayPopulatorTextureWorldNode(CFWorldNode* node) : COverlayPopulatorWorldNode(node) {}
    void Build(int32_t pool) override;
};
} // namespace tarsktech::framework::overlays::populator

// The list of a node whose data is "Framework_PopulatorNode" (or derived) and whose data-table behaviour
// is a populator node; null otherwise (what menu items ask before showing entries).
COverlayPopulator* GetNodePopulator(CFWorldNode* node);
