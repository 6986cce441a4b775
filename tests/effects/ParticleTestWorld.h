// A sector world with one placed node for the particle tests, a seeded generator and a replica of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/contexts/CFCamera.h"
#include "app/managers/DisplayManager.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "kernel/services/qkSharedRandom.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

// The engine's generator stepped by hand: the draws a test expects.
struct ReplicaRandom
{
    uint32_t state;
    int Next()
    {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
    double Unit() { return double(Next()) * 3.0518509447574615e-05; }
};

class ParticleWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        savedFrame = FrameDeltaTime;
        savedCamera = CurrentCamera;
        CurrentCamera = nullptr;
        qkSeedSharedRandom(kSeed);
    }
    void TearDown() override
    {
        FrameDeltaTime = savedFrame;
        CurrentCamera = savedCamera;
        for (CFWorldNode* n : placed)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        SectorWorld::TearDown();
    }
    CFWorldNode* Placed(const char* name, Vec4 position)
    {
        CFWorldNode* n = MakeNode(name);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    // Buffers made from the parameters as they stand.
    static void Start(CFBehaviourParticleSystem& s)
    {
        s.sheet.Setup(1, 1, s.params.sheetColumns, s.params.sheetRows, s.params.loopAnimation, s.params.framesPerSecond,
                      s.params.subImageCount);
        s.CreateBuffers();
        s.emitTimer = s.params.startDelay;
    }
    static constexpr uint32_t kSeed = 12345;
    float savedFrame = 0.0f;
    CFCamera* savedCamera = nullptr;
    std::vector<CFWorldNode*> placed;
};

// Captures the log lines written to stderr while it lives.
class StderrLog
{
  public:
    StderrLog() { testing::internal::CaptureStderr(); }
    std::string Text()
    {
        if (!taken)
            text = testing::internal::GetCapturedStderr(), taken = true;
        return text;
    }
    ~StderrLog() { Text(); }

  private:
    std::string text;
    bool taken = false;
};
