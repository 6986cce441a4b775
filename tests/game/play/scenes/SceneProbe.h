// Sector scenes over a fake sector: the scene is set up as a level sets it up (no sector is loaded, so
// every named node is missing and its slot empty), then its per-question steps are run as the intro
// runs them, a few frames per question, recording the kept motions' requests and the cue starts.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "../SceneDriver.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/scenes/SectorScene.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

// A row per motion: (slot, direction, style).
struct MotionRow
{
    int32_t slot, direction, style;
    bool operator==(const MotionRow& o) const
    {
        return slot == o.slot && direction == o.direction && style == o.style;
    }
};

inline std::ostream& operator<<(std::ostream& out, const MotionRow& r)
{
    return out << "(" << r.slot << ", " << r.direction << ", " << r.style << ")";
}

class SceneProbeTest : public SceneDriverTest
{
  protected:
    void SetUp() override
    {
        SceneDriverTest::SetUp();
        qkSeedLibraryRandom(3);
    }
    void TearDown() override
    {
        if (scene)
        {
            scene->Shutdown();
            delete scene;
            scene = nullptr;
        }
        if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
            board->DeleteAllPropMotions();
        SceneDriverTest::TearDown();
    }

    // Sets the scene up as a level start does.
    void Open(SectorScene* s)
    {
        scene = s;
        scene->SetPropFactory(&factory);
        scene->Activate();
        scene->Reset();
    }

    static std::vector<MotionRow> Rows(int32_t from, int32_t to)
    {
        std::vector<MotionRow> rows;
        AnswerSlotBoard* board = AnswerSlotBoard::Instance();
        for (int32_t i = from; i < to; ++i)
        {
            PropMotion* m = board->GetPropMotion(i);
            rows.push_back({m->GetPropIndex(), m->GetDirection(), m->GetStyle()});
        }
        return rows;
    }
    std::vector<MotionRow> KeptRows() const
    {
        std::vector<MotionRow> rows;
        for (int32_t i = 0; i < scene->GetSceneMotionCount(); ++i)
        {
            PropMotion* m = scene->GetSceneMotion(i);
            rows.push_back({m->GetPropIndex(), m->GetDirection(), m->GetStyle()});
        }
        return rows;
    }

    // The kept motions' states as a string of digits.
    std::string States() const
    {
        std::string s;
        for (int32_t i = 0; i < scene->GetSceneMotionCount(); ++i)
            s += char('0' + scene->GetSceneMotion(i)->GetState());
        return s;
    }
    // Every kept motion away, as a level's scenery is before its first question.
    void AllAway()
    {
        for (int32_t i = 0; i < scene->GetSceneMotionCount(); ++i)
            scene->GetSceneMotion(i)->SetState(0);
    }

    SectorScene* scene = nullptr;
};

// A scene whose intro the test runs: a number of intro frames at the current step, then, when asked,
// the question begins (the step counts on), as the base's intro does.
template <class Scene>
class Probe : public Scene
{
  public:
    using Scene::Scene;

    void Intro(int32_t frames, bool begin)
    {
        for (int32_t i = 0; i < frames; ++i)
            this->AnimateSceneForQuestion(1.0f / 60.0f);
        if (begin)
            this->SetSceneStep(this->GetSceneStep() + 1);
    }
    void SetStep(int32_t step) { this->SetSceneStep(step); }
};

// The step numbers of the scene's log lines, in order.
inline std::vector<int32_t> LoggedSteps(const std::string& log, const std::string& sceneName)
{
    std::vector<int32_t> steps;
    const std::string key = sceneName + ": step ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        steps.push_back(std::atoi(log.c_str() + at + key.size()));
    return steps;
}
