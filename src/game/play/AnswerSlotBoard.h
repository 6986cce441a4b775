// The per-profile answer-slot board: the 29 slot positions read from the "SNAPTOSLOT" model, placements
// between two shared corner frames, and the list of scene prop motions with their enter and leave
// requests.
#pragma once

#include <cstdint>

#include "game/core/VectorArray.h"
#include "kernel/qmTypes.h"

class ModelProp;
class PropMotion;
class PropMotionScene;
class ScreenViewInterface;

class AnswerSlotBoard
{
  public:
    static constexpr int32_t kSlotCount = 29;

    // One board per profile slot, made on first use; null for a profile index outside 0..3.
    static AnswerSlotBoard* Instance();

    AnswerSlotBoard();
    virtual ~AnswerSlotBoard();
    AnswerSlotBoard(const AnswerSlotBoard&) = delete;
    AnswerSlotBoard& operator=(const AnswerSlotBoard&) = delete;

    virtual void SetContexts(void* subModeContext, ScreenViewInterface* sceneView);
    virtual void OnControllerShutdown() {}
    virtual void OnSceneActivate() {}
    virtual void OnSceneShutdown() {}
    // Makes the slot model (replacing an older one) and reads the slot nodes.
    virtual void Build();
    virtual void ReleaseModel();
    virtual void Update(float dt);
    virtual void Draw();
    virtual void SetScene(PropMotionScene* scene) { m_scene = scene; }
    virtual PropMotionScene* GetScene() const { return m_scene; }
    // Codes 40..43 are the roaming kinds; any other code a plain motion of that style.
    virtual PropMotion* AddPropMotion(int32_t propIndex, int32_t direction, int32_t style);
    virtual void DeleteAllPropMotions();
    // a takes b's delay, gate, phase and position so the two move in step.
    virtual void SyncPropMotion(PropMotion* a, const PropMotion* b);
    virtual void RestylePropMotion(PropMotion* motion);
    virtual int32_t GetPropMotionState(const PropMotion* motion) const;
    virtual void SpareHook() {}
    virtual void EnterAllProps();
    virtual void LeaveAllProps();
    virtual bool AllPropsInPlace() const;
    virtual bool AllPropsAway() const;
    virtual int32_t GetSlotCount() const { return m_slotCount; }
    // The row is clamped to the built slots; before a build the unset position.
    virtual Vec3 GetSlotPosition(int32_t row) const;
    // across 1 is the left edge, 0 the right; depth 1 the top frame's height, 0 the bottom's lowered by
    // the lift (layout units); z is the row's slot z.
    virtual void GetPlacement(Vec3* out, int32_t row, float across, float depth, float lift) const;
    virtual void Place(Vec3* out, int32_t row, float across, float depth, float lift) const;

    void AppendPropMotion(PropMotion* motion);
    void EnterProp(PropMotion* motion);
    void LeaveProp(PropMotion* motion);
    // Every motion not in the list is asked to enter.
    void EnterPropsExcept(PropMotion* const* except, int32_t count);
    int32_t GetPropMotionCount() const;
    PropMotion* GetPropMotion(int32_t index);
    int32_t CountPropsInPlace() const;
    bool AnyPropEntering() const;
    float GetDepthStep() const;

    ModelProp* GetSlotModel() const { return m_model; }
    // The shared corner frames; null until a board is built.
    const Matrix44* GetTopLeftFrame() const { return m_topLeft; }
    const Matrix44* GetBottomRightFrame() const { return m_bottomRight; }

  private:
    bool HasSlots() const;

    PropMotionScene* m_scene = nullptr;
    Vec3 m_slots[kSlotCount];
    int32_t m_slotCount = -1;
    const Matrix44* m_topLeft = nullptr;
    const Matrix44* m_bottomRight = nullptr;
    mutable VectorArray<PropMotion*> m_motions;
    ModelProp* m_model = nullptr;
    void* m_subModeContext = nullptr;
    ScreenViewInterface* m_sceneView = nullptr;
};

// Deletes every profile's board; the next Instance makes a new one.
void DestroyAnswerSlotBoards();

// The motion of a roaming style code (40..43).
PropMotion* MakeRoamingPropMotion(int32_t propIndex, int32_t direction, int32_t style);
