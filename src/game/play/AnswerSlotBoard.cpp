// The answer-slot board.
#include "game/play/AnswerSlotBoard.h"

#include <cstdio>
#include <new>

#include "game/core/GameState.h"
#include "game/core/GameMaths.h"
#include "game/play/GameScreen.h"
#include "game/core/LayoutUnits.h"
#include "game/play/ModelProp.h"
#include "game/play/PropMotion.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"

namespace
{
// One board per profile index, each null until Instance first asks for it; DestroyAnswerSlotBoards
// deletes them all and sets the entries back to null.
AnswerSlotBoard* g_boards[GameState::kProfileCount] = {};

// Shared by every board, set up the first time any board is built.
Matrix44 g_topLeftFrame;
Matrix44 g_bottomRightFrame;
// Guards InitialiseCornerFrames, so the two shared frames are filled once for the run by whichever
// board builds first.
bool g_framesReady = false;
// Shared by all boards, so the unbuilt-read message in HasSlots is logged once per run, not once
// per board.
bool g_unbuiltLogged = false;
constexpr uint32_t kBoardLogChannel = 255;

// Only the translation row of each frame is set, which is all GetPlacement reads: the corners
// mirror each other in x (-0.864 and 0.864 layout units), with the top at y 0 and the bottom at
// -0.610129.
void InitialiseCornerFrames()
{
    if (g_framesReady)
        return;
    qmMatTranslation(g_topLeftFrame, LayoutToWorld(-0.864f), LayoutToWorld(0.0f), 0.0f);
    qmMatTranslation(g_bottomRightFrame, LayoutToWorld(0.864f), LayoutToWorld(-0.610129f), 0.0f);
    g_framesReady = true;
}

const Vec3 kUnsetPosition{kUnsetFloat, kUnsetFloat, kUnsetFloat};
} // namespace

AnswerSlotBoard* AnswerSlotBoard::Instance()
{
    // A profile index outside the array gives null, so every caller of Instance has to check the
    // result.
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    // A reference into the array, so a board made here is stored in place for the next call.
    AnswerSlotBoard*& entry = g_boards[profile];
    if (!entry)
        entry = new (std::nothrow) AnswerSlotBoard;
    return entry;
}

void DestroyAnswerSlotBoards()
{
    for (AnswerSlotBoard*& board : g_boards)
    {
        // Deleting a null entry does nothing, so profiles that never made a board are fine.
        delete board;
        board = nullptr;
    }
}

AnswerSlotBoard::AnswerSlotBoard()
{
    // Slots hold the unset position until Build reads them from the model.
    for (Vec3& slot : m_slots)
        slot = kUnsetPosition;
}

AnswerSlotBoard::~AnswerSlotBoard()
{
    ReleaseModel();
    // The motions belong to whoever asked for them; only the list goes.
    m_motions.FreeStorage();
}

void AnswerSlotBoard::SetContexts(void* subModeContext, ScreenViewInterface* sceneView)
{
    m_subModeContext = subModeContext;
    m_sceneView = sceneView;
}

void AnswerSlotBoard::Build()
{
    GameScreenInterface* screen = GetGameScreen();
    // The new model is made before the old one is released. Without a game screen the model gets a
    // null view.
    ModelProp* model = new (std::nothrow) ModelProp(-1, "SNAPTOSLOT", screen ? screen->GetView() : nullptr);
    ReleaseModel();
    m_model = model;
    m_slotCount = 0;
    // Names are built from i with a fixed 0, e.g. i = 3 gives "SLOT03" and i = 12 gives "SLOT012";
    // 24 bytes hold any of them.
    for (int32_t i = 1; i <= kSlotCount; ++i)
    {
        char name[24];
        std::snprintf(name, sizeof name, "SLOT0%d", int(i));
        if (m_model)
            m_model->GetChildPositionByName(&m_slots[i - 1], name);
        // After the loop m_slotCount is kSlotCount (29), which is what HasSlots and
        // GetSlotPosition clamp against.
        ++m_slotCount;
    }
    InitialiseCornerFrames();
    // Every board points at the same two static frames; none owns them.
    m_topLeft = &g_topLeftFrame;
    m_bottomRight = &g_bottomRightFrame;
}

void AnswerSlotBoard::ReleaseModel()
{
    delete m_model;
    m_model = nullptr;
}

void AnswerSlotBoard::Update(float dt)
{
    // Every listed motion is advanced with the same dt.
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        m_motions.At(i)->Update(dt);
}

void AnswerSlotBoard::Draw()
{
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        m_motions.At(i)->Apply();
}

PropMotion* AnswerSlotBoard::AddPropMotion(int32_t propIndex, int32_t direction, int32_t style)
{
    // For example, style 41 goes to MakeRoamingPropMotion and style 44 becomes a plain PropMotion.
    // A null result is not listed, but it is still returned.
    PropMotion* motion = style >= 40 && style <= 43 ? MakeRoamingPropMotion(propIndex, direction, style)
                                                    : new (std::nothrow) PropMotion(propIndex, direction, style);
    if (motion)
        m_motions.PushBack(motion);
    return motion;
}

void AnswerSlotBoard::DeleteAllPropMotions()
{
    // Unlike the destructor, this deletes the motions themselves, so any pointer a caller kept
    // from AddPropMotion dangles afterwards.
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        delete m_motions.At(i);
    m_motions.Clear();
}

void AnswerSlotBoard::SyncPropMotion(PropMotion* a, const PropMotion* b)
{
    if (!a || !b)
        return;
    a->SetDelay(b->GetDelay());
    a->SetGate(b->GetGate());
    a->SetPhase(b->GetPhase());
    a->SetPosition(b->GetPosition());
}

void AnswerSlotBoard::RestylePropMotion(PropMotion* motion)
{
    if (motion)
        motion->SetStyleParameters();
}

int32_t AnswerSlotBoard::GetPropMotionState(const PropMotion* motion) const
{
    return motion ? motion->GetState() : 0;
}

void AnswerSlotBoard::EnterAllProps()
{
    // An empty exception list, so every motion is set to state 1.
    EnterPropsExcept(nullptr, 0);
}

void AnswerSlotBoard::LeaveAllProps()
{
    // State codes as the checks below read them: 1 is set by entering, 3 by leaving, 2 counts as
    // in place and 0 as away.
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        m_motions.At(i)->SetState(3);
}

bool AnswerSlotBoard::AllPropsInPlace() const
{
    // With no motions this returns true, and so does AllPropsAway.
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        if (m_motions.At(i)->GetState() != 2)
            return false;
    return true;
}

bool AnswerSlotBoard::AllPropsAway() const
{
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        if (m_motions.At(i)->GetState() != 0)
            return false;
    return true;
}

bool AnswerSlotBoard::HasSlots() const
{
    // m_slotCount starts at -1, so this is false until Build has run.
    if (m_slotCount > 0)
        return true;
    if (!g_unbuiltLogged)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kBoardLogChannel, "answer slots read before the slot board was built\n");
        g_unbuiltLogged = true;
    }
    return false;
}

Vec3 AnswerSlotBoard::GetSlotPosition(int32_t row) const
{
    if (!HasSlots())
        return kUnsetPosition;
    // The highest readable row is min(m_slotCount, 29) - 1; with 29 slots, row 40 reads slot 28
    // and row -3 reads slot 0.
    const int32_t last = m_slotCount < kSlotCount ? m_slotCount - 1 : kSlotCount - 1;
    if (row < 0)
        row = 0;
    if (row > last)
        row = last;
    return m_slots[row];
}

void AnswerSlotBoard::GetPlacement(Vec3* out, int32_t row, float across, float depth, float lift) const
{
    if (!out)
        return;
    *out = Vec3{0.0f, 0.0f, 0.0f};
    // The frames are null until Build, so an unbuilt board gives the unset position here as well.
    if (!HasSlots() || !m_topLeft || !m_bottomRight)
    {
        *out = kUnsetPosition;
        return;
    }
    const Vec3 slot = GetSlotPosition(row);
    // The x and y of each corner come from its translation row.
    const float ax = m_topLeft->m[3][0];
    const float ay = m_topLeft->m[3][1];
    const float bx = m_bottomRight->m[3][0];
    const float by = m_bottomRight->m[3][1];
    // Linear blend in x: across 1 gives the top-left x, 0 the bottom-right x, and 0.5 the
    // midpoint, 0 for these mirrored frames.
    out->x = (1.0f - across) * bx + across * ax;
    // depth 0.5 with lift 0 gives 0.5*ay + 0.5*by; a depth below 0, such as a stand's home,
    // extrapolates below the bottom frame.
    out->y = depth * ay + (1.0f - depth) * (by - LayoutToWorld(lift));
    // The row only chooses z; x and y come from the frames.
    out->z = slot.z;
}

void AnswerSlotBoard::Place(Vec3* out, int32_t row, float across, float depth, float lift) const
{
    // Same result as GetPlacement for the same arguments.
    GetPlacement(out, row, across, depth, lift);
}

void AnswerSlotBoard::AppendPropMotion(PropMotion* motion)
{
    // Takes a motion made elsewhere. Null is ignored, and duplicates are not checked, so a motion
    // appended twice is updated and applied twice.
    if (motion)
        m_motions.PushBack(motion);
}

void AnswerSlotBoard::EnterProp(PropMotion* motion)
{
    if (motion)
        motion->SetState(1);
}

void AnswerSlotBoard::LeaveProp(PropMotion* motion)
{
    if (motion)
        motion->SetState(3);
}

void AnswerSlotBoard::EnterPropsExcept(PropMotion* const* except, int32_t count)
{
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
    {
        PropMotion* motion = m_motions.At(i);
        bool skipped = false;
        // A null list, or a count of 0, skips nothing. Each motion is compared against every entry
        // in the list.
        for (int32_t k = 0; k < count && except; ++k)
            skipped = skipped || except[k] == motion;
        if (!skipped)
            motion->SetState(1);
    }
}

int32_t AnswerSlotBoard::GetPropMotionCount() const
{
    return int32_t(m_motions.Size());
}

PropMotion* AnswerSlotBoard::GetPropMotion(int32_t index)
{
    // A negative index or one past the end gives null instead of reading the list.
    if (index < 0 || uint32_t(index) >= m_motions.Size())
        return nullptr;
    return m_motions.At(uint32_t(index));
}

int32_t AnswerSlotBoard::CountPropsInPlace() const
{
    int32_t count = 0;
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        if (m_motions.At(i)->GetState() == 2)
            ++count;
    return count;
}

bool AnswerSlotBoard::AnyPropEntering() const
{
    for (uint32_t i = 0; i < m_motions.Size(); ++i)
        if (m_motions.At(i)->GetState() == 1)
            return true;
    return false;
}

float AnswerSlotBoard::GetDepthStep() const
{
    // The z spacing between the first two rows; the stand in layout 11 adds it to its target's z.
    return GetSlotPosition(1).z - GetSlotPosition(0).z;
}
