// Picks for games whose answers are models: such an item is hit where its answer's position stick holds
// it, so the sticks are put in the driver's row (item k at the row's place k) before each pick.
#pragma once

#include <vector>

#include "../RoundDriver.h"
#include "game/play/AnswerItem.h"

class ModelRoundTest : public RoundDriverTest
{
  protected:
    // The fakes' "PROP00" node sits 105 along x from the stick, the box's corners 101 and 102 from it.
    static void PlaceSticks()
    {
        AnswerChoices* choices = AnswerChoices::Instance();
        AnswerObjectTable* objects = AnswerObjectTable::Instance();
        for (int32_t i = 0; i < choices->GetItemCount(); ++i)
        {
            AnswerItem* item = choices->GetItem(i);
            AnswerBox* stick = item ? objects->GetPositionStick(item->GetAnswerIndex()) : nullptr;
            if (!stick)
                continue;
            Matrix44 m;
            qmMatrix44Identity(m);
            m.m[3][0] = (-0.75f + 0.5f * float(i)) * 4.0f - 0.5f - 101.0f - 105.0f;
            stick->SetTransform(m);
        }
    }
    static bool ItemReady(int32_t item)
    {
        AnswerItem* it = AnswerChoices::Instance()->GetItem(item);
        return it && it->GetState() == kAnswerItemReady;
    }
    // Waits (up to the frames) for the item to stand ready, then picks it.
    bool PickModel(int32_t item, int32_t maxFrames = 300)
    {
        for (int32_t f = 0; f < maxFrames && !ItemReady(item); ++f)
            Step();
        if (!ItemReady(item))
            return false;
        PlaceSticks();
        Pick(item);
        return true;
    }
    bool PickModelAndWait(int32_t item, int32_t maxFrames = 30)
    {
        return PickModel(item) && RunUntil(kSceneResult, maxFrames);
    }
    // Picks each item in turn; true when the round reached its result.
    bool AnswerModelsRight(const std::vector<int32_t>& order)
    {
        return PickEachInTurn(
            order, [this](int32_t item) { return PickModel(item); }, true);
    }
};
