// Test fixture: the display opened on the null device at 64 x 64 with the actor module started; Load makes
// one actor over a fixed-up image, destroyed again at tear-down.
#pragma once

#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModule.h"
#include "actor/qActorNodes.h"
#include "display/qdTestDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ActorDisplayTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        width = height = 64;
        NullDisplayTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(qActorModuleInit(), 1);
    }
    void TearDown() override
    {
        qActorDestroy(actor);
        actor = nullptr;
        loaded.reset();
        qActorModuleShutdown();
        NullDisplayTest::TearDown();
    }
    void Load(std::vector<uint8_t> image, std::vector<ActorTestModel::Extra> extras = {})
    {
        loaded = std::make_unique<ActorTestModel>(std::move(image), "ACTR", QA_RES_ACTOR, std::move(extras));
        ASSERT_NE(loaded->model, nullptr) << loaded->log;
        actor = qActorCreate(nullptr, loaded->model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        qActorUpdateNodeMatrices(actor);
        device->ClearCalls();
    }
    std::unique_ptr<ActorTestModel> loaded;
    ActorInstance* actor = nullptr;
};
