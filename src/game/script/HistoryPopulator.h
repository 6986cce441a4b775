// The certificate history's populator node: a populator whose list has one text entry per certificate of
// the current profile, "<date> <result>", in stored order. Data names its class only by the hash
// kHistoryPopulatorBehaviour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/overlays/COverlayPopulator.h"
#include "framework/overlays/OverlayPopulatorNodes.h"

struct ProfileSaveRecord;

// The entries' texts, put into string overlays as they are.
class HistoryPopulatorList : public COverlayPopulatorString
{
  public:
    explicit HistoryPopulatorList(int32_t pool) : COverlayPopulatorString(pool) {}
    int32_t Populate(CFBehaviour* overlay, uint32_t index) override;
    // One entry per certificate of the record (none without one).
    void Refill(const ProfileSaveRecord* record);

    std::vector<std::u16string> texts;
};

class HistoryPopulatorWorldNode : public COverlayPopulatorWorldNode
{
    KORVO_BEHAVIOUR_CLASS(COverlayPopulatorWorldNode, "HistoryPopulatorWorldNode")

  public:
    explicit HistoryPopulatorWorldNode(CFWorldNode* node) : COverlayPopulatorWorldNode(node) {}
    // The list of the current profile's certificates, empty when it has none.
    void Build(int32_t pool) override;
};

// A certificate's entry text: its date as words, a space, its result.
std::u16string HistoryEntryText(const struct ProfileCertificate& certificate);

// Registers the populator under the class hash data names it by.
void RegisterHistoryPopulatorClass();
