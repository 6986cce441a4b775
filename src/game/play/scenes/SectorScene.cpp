// The sector scenes' shared part.
#include "game/play/scenes/SectorScene.h"

#include <cctype>
#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerSlotBoard.h"
#include "kernel/services/qkLog.h"

SectorScene::SectorScene(const char* name, int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                         ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                         const int32_t& value7, int32_t propSlotCount, int32_t itemPositionCount)
    : MiniGame(gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue, value7, propSlotCount,
               itemPositionCount),
      m_name(name)
{
}

void SectorScene::SetUpScene()
{
    // The step counter starts again at 0, and that first step is a new one.
    m_openStep = kNoStep;
    MiniGame::SetUpScene();
}

PropMotion* SectorScene::GetSceneMotion(int32_t entry)
{
    VectorArray<PropMotion*>& motions = SceneMotions();
    // An entry that is negative or past the end gives null instead of reading outside the list.
    if (entry < 0 || uint32_t(entry) >= motions.Size())
        return nullptr;
    return motions.At(uint32_t(entry));
}

int32_t SectorScene::GetSceneMotionCount()
{
    return int32_t(SceneMotions().Size());
}

PropMotion* SectorScene::AddMotion(int32_t slot, int32_t direction, int32_t style, bool kept)
{
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    // Without a board the motion is null. A kept null is still pushed, so entry numbers keep
    // matching the order the motions were added in.
    PropMotion* motion = board ? board->AddPropMotion(slot, direction, style) : nullptr;
    if (kept)
        SceneMotions().PushBack(motion);
    return motion;
}

void SectorScene::AddMotions(const SceneMotionSpec* specs, int32_t count, bool kept)
{
    for (int32_t i = 0; i < count; ++i)
        AddMotion(specs[i].slot, specs[i].direction, specs[i].style, kept);
}

void SectorScene::SetProps(int32_t first, const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        SetProp(first + i, names[i]);
}

// Parses a script such as "out 2 1, in 0 3" into Out(2), Out(1), In(0), In(3). Digits form an
// entry number, "in" and "out" switch the mode, and every other character is skipped. The mode
// starts as entering.
void SectorScene::Moves(const char* script)
{
    bool entering = true;
    for (const char* p = script; *p;)
    {
        if (std::isdigit(static_cast<unsigned char>(*p)))
        {
            int32_t entry = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                entry = entry * 10 + (*p++ - '0');
            if (entering)
                In(entry);
            else
                Out(entry);
        }
        else if (p[0] == 'i' && p[1] == 'n')
        {
            entering = true;
            p += 2;
        }
        else if (p[0] == 'o' && p[1] == 'u' && p[2] == 't')
        {
            entering = false;
            p += 3;
        }
        else
        {
            // Spaces, commas and any stray letter, including an 'o' not followed by "ut", are
            // skipped one at a time.
            ++p;
        }
    }
}

AnswerBox* SectorScene::MakeCornerBox(int32_t ownerId, const char* nodeName)
{
    // With nothrow, an allocation failure gives a null box rather than an exception.
    return new (std::nothrow) CornerBoxProp(ownerId, nodeName, GetSceneView(), false, GetPropFactory());
}

AnswerBox* SectorScene::MakeStick(int32_t ownerId, const char* nodeName)
{
    return new (std::nothrow) StickProp(ownerId, nodeName, GetSceneView(), GetPropFactory());
}

AnswerBox* SectorScene::MakeQuestionBox(int32_t ownerId, const char* nodeName)
{
    return new (std::nothrow) QuestionBoxProp(ownerId, nodeName, GetSceneView(), GetPropFactory());
}

void SectorScene::In(int32_t entry)
{
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->EnterProp(GetSceneMotion(entry));
}

void SectorScene::Out(int32_t entry)
{
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->LeaveProp(GetSceneMotion(entry));
}

void SectorScene::Sync(int32_t a, int32_t b)
{
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->SyncPropMotion(GetSceneMotion(a), GetSceneMotion(b));
}

bool SectorScene::OpenStep(int32_t step)
{
    // A step counts as new only when it differs from the last one opened. Opening step 3 on three
    // frames gives true, false, false. Because SetUpScene resets m_openStep, step 0 after set-up
    // is new again.
    m_firstFrame = step != m_openStep;
    m_openStep = step;
    // Clears any cue recorded for the previous frame, so CloseStep logs only a cue started under
    // this opening.
    m_stepCue = -1;
    return m_firstFrame;
}

void SectorScene::StepCue(int32_t soundId)
{
    if (!m_firstFrame)
        return;
    // The id is recorded so CloseStep can include it in the step's log line.
    PlaySoundCue(soundId);
    m_stepCue = soundId;
}

void SectorScene::StopStepCues()
{
    // Like StepCue, this acts only on the step's first frame, so later frames do not cut off the
    // cues it started.
    if (m_firstFrame)
        StopSoundCues();
}

void SectorScene::CloseStep()
{
    if (!m_firstFrame)
        return;
    // A cue id of -1 means StepCue played nothing on this first frame, so only the step is logged.
    if (m_stepCue >= 0)
        qkLog("%s: step %d, cue %d\n", m_name, int(m_openStep), int(m_stepCue));
    else
        qkLog("%s: step %d\n", m_name, int(m_openStep));
}
