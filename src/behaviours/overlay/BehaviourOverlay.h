// The overlay: a world node drawn as a screen item (a rectangle with a placement, colour and clock),
// flat on the screen or placed in the world. The base of every drawn overlay; overlays form a tree
// that follows the node tree and belong to the overlay set above them.
#pragma once

#include <cstdint>

#include "app/support/AlterValue.h"
#include "kernel/qmTypes.h"
#include "registry/stock/StockWorld.h"
#include "world/CFBehaviour.h"

class CFResource;
class Renderable;
class Transform;
struct TextureHandle;

namespace tarsktech::overlay
{
class BehaviourOverlaySet;

// OverlayDirty
enum : uint32_t
{
    OVERLAY_DIRTY_TRANSFORM = 0x1, // this frame
    OVERLAY_DIRTY_COLOUR = 0x2,    // this frame
    OVERLAY_DIRTY_SIZE = 0x4,
    OVERLAY_DIRTY_MATRIX = 0x8,
    OVERLAY_DIRTY_COLOUR_BYTES = 0x10,
};

// OverlayInheritFlags
enum : uint32_t
{
    OVERLAY_INHERIT_RED = 0x1,
    OVERLAY_INHERIT_GREEN = 0x2,
    OVERLAY_INHERIT_BLUE = 0x4,
    OVERLAY_INHERIT_ALPHA = 0x8,
    OVERLAY_INHERIT_TIME = 0x10,
    OVERLAY_INHERIT_VISIBILITY = 0x20,
    OVERLAY_INHERIT_SPEED = 0x40,
    OVERLAY_INHERIT_POSITION = 0x80,
    OVERLAY_INHERIT_ROTATION = 0x100,
    OVERLAY_INHERIT_SCALE = 0x200,
    OVERLAY_INHERIT_CLIP = 0x400,
    OVERLAY_INHERIT_ALL = 0x7FF,
};

// The seventeen animated values.
enum : int32_t
{
    OVERLAY_POSITION_X = 0,
    OVERLAY_POSITION_Y = 1,
    OVERLAY_POSITION_Z = 2,
    OVERLAY_ROTATION_X = 3,
    OVERLAY_ROTATION_Y = 4,
    OVERLAY_ROTATION_Z = 5,
    OVERLAY_SCALE_X = 6,
    OVERLAY_SCALE_Y = 7,
    OVERLAY_RED = 8,
    OVERLAY_GREEN = 9,
    OVERLAY_BLUE = 10,
    OVERLAY_ALPHA = 11,
    OVERLAY_TIME = 12,
    OVERLAY_SPEED = 13,
    OVERLAY_VALUE_COUNT = 17,
};

// OverlaySpace
enum : uint32_t
{
    OVERLAY_SPACE_SCREEN = 0,
    OVERLAY_SPACE_WORLD = 1,
    OVERLAY_SPACE_WORLD_FACING = 2,
};

// OverlayType
enum : int32_t
{
    OVERLAY_TYPE_PLAIN = 0,
    OVERLAY_TYPE_TEXTURE = 1,
    OVERLAY_TYPE_STRING = 2,
    OVERLAY_TYPE_MESH = 3,
    OVERLAY_TYPE_TEXTURE_BOX = 4,
};

// The node's draw-visible ("shown") bit: the feature flag of the last view test.
constexpr uint32_t kOverlayShownBit = 0x80;
// Node flag: the node has no render-state block of its own, so the overlay sets its states.
constexpr uint32_t kOverlayDefaultRenderStates = 0x4000000;

struct OverlayMaterialEntry
{
    uint32_t nameHash;
    CFResource* material;
    uint32_t packageKey;
};

class BehaviourOverlay : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::overlay::BehaviourOverlay")

  public:
    explicit BehaviourOverlay(CFWorldNode* node);
    ~BehaviourOverlay() override;

    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Resolves the resource lists (materials; an empty one registered under its package when missing).
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void OnParentChanged(void* node, void*, void*, void*) override;
    int32_t GetBounds(void* box, void* radius) override;
    bool IsShown() override;
    void UpdateOverlayTransform() override;
    // Layer and order changes re-sort the set before its next draw.
    void SetRenderLayer(int32_t layer) override;
    int32_t GetRenderLayer() override { return renderLayer; }
    void SetRenderOrder(int32_t order) override;
    int32_t GetRenderOrder() override { return orderNumber; }

    virtual int32_t GetOverlayType() { return OVERLAY_TYPE_PLAIN; }
    virtual bool IsOverlayType(int32_t type) { return type == GetOverlayType() || type == 0; }
    // Restricts drawing to the overlay's on-screen rectangle (the display's sub-viewport).
    virtual void ClipToOverlay();
    virtual int32_t GetOverlayLimit() { return 500; }

    // The three alter families over the values a property names (colour as bytes, divided by 127).
    void AlterFromTo(OverlayProperty property, const float* from, const float* to, float duration,
                     float startTime, uint32_t curve, uint32_t loop, bool relative);
    void AlterFrom(OverlayProperty property, const float* from, float duration, uint32_t curve,
                   bool relative);
    void AlterTo(OverlayProperty property, const float* to, float duration, uint32_t curve, bool relative);
    // One stock alter operation (the 45 of the actions' table).
    void Alter(const OverlayAlter& alter);
    void AlterScaleFrom(float x, float y, float duration, uint32_t curve, bool relative);
    void AlterScaleTo(float x, float y, float duration, uint32_t curve, bool relative);
    void AlterColourTo(float r, float g, float b, float a, float duration, uint32_t curve, bool relative);
    void AlterAlphaTo(float a, float duration, uint32_t curve, bool relative);
    void AlterPositionXYTo(float x, float y, float duration, uint32_t curve, bool relative);

    // The values as parameters leave them: position and scale from the node's transform, rotations 0,
    // colour 1.0, time and speed 0; the matrix and colour are rebuilt on the next update.
    void ResetValuesFromNode();
    // A "WorldNodeOverlay" class (or a child's) of the present layout sets the overlay's own settings.
    void ApplyParameters(CFEntityClass* data, void* context) override;

    void GetPosition(float* x, float* y) const;
    void SetWidth(float w);
    void SetInheritFlags(uint32_t mask, uint32_t values);
    bool IsOnScreen();
    // Attaches to the first overlay set at or above the node (force: even when it is the present one).
    void AttachToOverlaySet(CFWorldNode* from, int32_t force);
    // The screen scale of the overlay's set (mode 3 without one).
    void GetScreenScale(float* sx, float* sy);

    // Rebuilds the overlay matrix from the values (dirty 0x8).
    void UpdateTransform();
    // Rebuilds the colour bytes (dirty 0x10).
    void UpdateColour();
    // Advances and answers the millisecond animation clock (texture overlays).
    uint32_t AdvanceOverlayAnimationTime();

    // The node's transform; made when the node has none.
    Transform* NodeTransform();
    bool NodeShown();

    Matrix44 matrix;
    float width = 0.0f, height = 0.0f, pivotX = 0.0f, pivotY = 0.0f;
    AlterValue values[OVERLAY_VALUE_COUNT];
    BehaviourOverlay* prev;
    BehaviourOverlay* next;
    BehaviourOverlay* parent = nullptr;
    uint32_t dirty = 0xFFFFFFFFu;
    BehaviourOverlaySet* set = nullptr;
    uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    uint32_t changedMask = 0;
    uint32_t clockMs = 0;
    uint32_t inheritFlags = OVERLAY_INHERIT_ALL;
    uint32_t anchored = 0;
    uint32_t anchor = 4;
    CFEntityClass* renderStates = nullptr;
    uint32_t space = OVERLAY_SPACE_SCREEN;
    int8_t renderLayer = 80;
    uint8_t clipMode = 0;
    uint8_t materialCounts[2] = {};
    OverlayMaterialEntry materials[2][3] = {};
    uint16_t orderNumber;
    // The renderer class's embedded renderable (null for overlays drawn only by their set).
    Renderable* renderable = nullptr;
    // Set by a 2D pass that drew the overlay through its renderable this frame; the set's draw then skips
    // it once, so it never draws twice.
    uint8_t drawnByRenderer = 0;

    // The two resource lists as stored: counts, then {hash, package} per entry. Entries past three are
    // read and dropped with one log line.
    void LoadResourceLists(TokenStream* stream);

  protected:
    // Render-state block of the node's draw record, else the default states unless the node asks not.
    bool ApplyRenderStateBlock();
    // Whether ApplyRenderStateBlock has a block to try.
    bool HasRenderStateBlock();
    bool UsesDefaultRenderStates();

  private:
    void MarkValues(uint32_t mask);
    // An instance of the render-state class of that hash from the world's registry replaces the block.
    void TakeRenderStateClass(uint32_t classHash);
};

// The anchor point of the kind-1 safe area for anchors 0..8; 9 leaves the point; others give (0, 0).
void OverlayAnchorPoint(uint32_t anchor, float* x, float* y);
// OverlayScaleMode: 0 none, 1 by width, 2 by height, 3 (and others) stretch.
void GetOverlayScreenScale(float* sx, float* sy, float referenceWidth, float referenceHeight, uint32_t mode);
// Colour byte of a value without a parent: value x 127.001 truncated, saturating at 0 and 255.
uint8_t OverlayColourByte(float value);
// The display's pixel size (the display manager's, else the display's).
void OverlayDisplaySize(float* width, float* height);
// A count read from data fits the data left (tokenBytes at least per element); else a log line and the
// stream's load stops.
bool ReadOverlayCount(TokenStream* stream, int32_t count, uint32_t tokenBytes, const char* what);
// A stored name (up to capacity characters) as its hash; an empty name gives 0.
uint32_t ReadOverlayName(TokenStream* stream, uint32_t capacity);
// World-space bounds of an overlay rectangle on its node (view-tested, box and radius).
void SetOverlayWorldBounds(CFWorldNode* node, float width, float height, float pivotX, float pivotY);
// Forget the texture overlays bound last (the set's draw does it before and after its members).
void ForgetOverlayTexture();
// Binds the texture to stage 0 unless overlays bound it last.
void BindOverlayTexture(TextureHandle* texture);
// The stage-0 filter a string overlay puts back after drawing with its own. While a set's draw holds it
// (HoldOverlayFilter(true)), putting back waits until ReleaseOverlayFilter (before a member that is not
// a plain string overlay) or the hold's end: a run of strings then changes the device's sampler once each
// way rather than twice a string. Outside a hold the filter goes back at once.
void HoldOverlayFilter(bool hold);
// The filter in force before the current run of strings.
uint32_t SaveOverlayFilter();
void PutBackOverlayFilter(uint32_t saved);
void ReleaseOverlayFilter();

// The node's overlay behaviour (kind 23) when its own type test accepts the key; null otherwise and for
// a null node.
BehaviourOverlay* GetNodeOverlayBehaviour(CFWorldNode* node, int32_t key);

} // namespace tarsktech::overlay
