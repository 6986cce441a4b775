// The prop behaviour: gives its node a visible model (an actor with levels of detail, an optional
// lightmapped second actor), collision meshes, attachment points, two lists of named records, a light rig
// and draw-distance fading; it loads them from world data and draws the actor in the solid and alpha
// render operations.
#pragma once

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"
#include "world/WorldFrame.h"

#include <cstdint>

class CFActorResource;
class CFResource;

// Prop flags.
enum : uint32_t
{
    PROP_ACTOR_CREATED = 0x1,
    PROP_REFRESH_PHASES = 0x2, // the render phases follow the actor's flags at the next draw
    PROP_BOTH_FACES = 0x4,
    PROP_POST_UPDATE = 0x8, // joins phase 0x20; the actor stands in for an unnamed secondary model
    PROP_MERGED_COLLISION = 0x10,
    PROP_FIND_ANIM_DATA = 0x20,
    PROP_LIGHT_RIG = 0x40,
    PROP_FLAG_80 = 0x80, // stored as read
    PROP_LOOP_DEFAULT_ANIM = 0x100,
    PROP_DEBUG_ONLY = 0x200,
    PROP_PACKAGE_FLAG = 0x400,
    PROP_DEFERRED_ANIMATION = 0x800, // the world's animation pass evaluates the actor
    PROP_RENDER_FLAG_64 = 0x1000,
    PROP_OWN_MATRICES = 0x2000, // also: the bounds are the node's stored box
    PROP_SHADOW_RECEIVER = 0x4,
    PROP_STENCIL_SHADOW = 0x8,
    PROP_SAMPLED_AMBIENT = 0x80,
    PROP_REFLECTION_ONLY = 0x200,
};

// One attachment point on the actor's bones; the last entry of a prop's array is its default one.
struct PropAttachment
{
    uint32_t nameHash;
    uint32_t boneHash; // 0: the actor's root bone
    void* bone;        // the actor's node attachment for boneHash, or null
    uint32_t secondHash;
    float radius; // the largest extent
    uint32_t triangleCount;
    float (*triangles)[3][4]; // null without triangles
    float box[6];             // present with triangles
    Vec4 position;
    Quaternion rotation;
    Vec4 extents;
};

struct PropNamedRecord
{
    uint32_t firstHash;
    uint32_t secondHash;
    Vec4 position;
    Quaternion rotation;
};

// What the node's draw record takes of the prop's data: squared draw distance, the fade distances, the
// fade factor 1 / (start - end) (0 when equal) and two factors of 1.
struct PropFade
{
    float drawDistanceSq;
    float start, end, factor;
    float scale[2];
};

// What an entity class gives a prop, in the order its parameters come: the prop flags (0x10 is never
// taken), the actor variant, the mesh kind, the mesh's name hash (0 none), the package modes and hashes
// of the actor, the animation data, the secondary model and the animation tree, the default animation,
// the light rig index, the node transform's flag 0x4, the actor's flag 0x10000, the two collision
// meshes' name hashes (0 none) and their package mode.
struct PropClassSettings
{
    uint32_t flags = 0;
    uint32_t actorVariant = 3;
    uint32_t meshKind = 1;
    uint32_t meshHash = 0;
    uint32_t actorPackageMode = 0;
    uint32_t animDataHash = 0;
    uint32_t animDataPackageMode = 0;
    uint32_t secondaryModelHash = 0;
    uint32_t secondaryModelPackageMode = 0;
    uint32_t animTreeHash = 0;
    uint32_t animTreePackageMode = 0;
    uint32_t defaultAnimHash = 0;
    uint32_t lightRigIndex = 3;
    uint32_t transformFlag = 0;
    uint32_t actorFlag = 0;
    uint32_t collisionMeshAHash = 0;
    uint32_t collisionMeshBHash = 0;
    uint32_t collisionPackageMode = 0;
};
constexpr uint32_t kPropClassSettingCount = 18;
// Reads the settings from the class's parameters, each a word of at most four bytes; false when the
// class has fewer than kPropClassSettingCount of them.
bool ReadPropClassSettings(CFEntityClass* entityClass, PropClassSettings* out);

class CFBehaviourProp;

// A prop's place in the world's animation-evaluation list. The actor's step is not safe off the main
// thread, so the workers' three steps do nothing and the prop evaluates in the main-thread step after them.
class PropAnimationEntry : public FrameAnimation
{
  public:
    explicit PropAnimationEntry(CFBehaviourProp* owner) : prop(owner) {}
    bool EvaluateActorTree() override;
    CFBehaviourProp* prop;
};

class CFBehaviourProp : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourProp")

  public:
    explicit CFBehaviourProp(CFWorldNode* node);
    ~CFBehaviourProp() override;

    // World data. A record whose counts exceed the data left stops the world file (load state 2) with one
    // log line; nothing is sized from it.
    void Load(TokenStream* stream) override;
    // The prop's settings from an entity class (see PropClassSettings); a class without them is left
    // alone with one log line.
    void ApplyParameters(CFEntityClass* entityClass, void* extra) override;
    void ApplySettings(const PropClassSettings& settings);
    // Assigns the actors, collision meshes and animation resources to the world's packages, gives an
    // animated actor its animation data (shared under flag 0x20, else its own named data or the data of
    // its own package) and starts the default animation, looping under flag 0x100. An animation not
    // found yet (its data still loading) starts at the first update after the actor has loaded.
    void Activate(CFMode_World* world, void* primary, void* secondary) override;
    // Per frame: the actor advances by the frame's time (a graph-driven actor runs its graph) and its node
    // matrices follow. Nothing without an actor. An animated prop with flag 0x800 updated in the world's
    // update phase is evaluated later, in the world's animation pass (once a frame however often updated).
    void Update() override;
    void Render1(CFDisplayContext* context) override { RenderSolid(context); }
    void Render2(CFDisplayContext* context) override { RenderAlpha(context); }

    // Own light list: the world selects the lights reaching the node into it.
    void PrepareRender() override;
    // The node's stored box with attachment points or flag 0x2000; else the overlap of the actor's posed
    // and model boxes, or its first model's box; 0 without an actor or either.
    int32_t GetBounds(void* box, void* radius) override;
    // Shown again: the actor takes a zero step so its pose is current when drawing starts.
    void OnVisibilityChanged(int32_t shown) override;
    // The actor's root follows the node.
    void OnTransformChanged() override;
    // The actor's passes for another view (shadow maps, reflections); a reflection-only prop draws
    // only in the reflection pass.
    void RenderAlternate(CFDisplayContext* context) override;
    // The stencil shadow: the shadow actor drawn once per light of the prop's (or the world's) list.
    void Render3(CFDisplayContext* context) override;
    // The prop's actor leaves the world's actor-preparation list, every entry of it.
    void OnDestroy() override;
    // Fills a prop of a replicated node (what it held before is let go): flags, names, package modes and
    // fading; a light list of its own; clones of the actors and collision meshes owned by the target's
    // node; the animation data shared (one more reference) when its actor is animated.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Takes over another prop's look: default animation, flags 0x4, 0x40 and 0x80, the light capacity (a
    // list of its own), an actor cloned from the source's when it has none, the source's levels of detail
    // and meshes, and its animation data (one more reference) for an animated actor.
    void CopyStateFrom(CFBehaviour* source) override;
    // The view test of a prop with attachment points: 3 when the node fails its screen-size fade test
    // for the current viewport's camera, else 1 when the actor's own test puts it in view (the actor
    // then joins the world's visible actors), else 3.
    int32_t TestVisibility(const CFView* contextView, const CFView* view, const ViewportRecord* viewport) override;
    // The draw distance and screen-size fade of the node seen from viewpoint: sets the draw record's fade
    // of the current pass; false when the node is too far or faded out.
    bool TestScreenFade(const Vec4& viewpoint);
    // The light list the prop draws with: its own (flag 0x40) or the world's default; null without one.
    void* DrawLightList();

    // The actor's passes under the node's render-state block (the states it set are put back after the
    // draw), or else the prop's solid or transparent group; the alpha draw leaves the states alone for a
    // node that keeps them (node state 0x4000000).
    void RenderSolid(CFDisplayContext* context);
    void RenderAlpha(CFDisplayContext* context);

    // The actor for a mesh name: a plain actor (creation flags 0x40414) for mesh kind 0, else by the actor
    // variant the playback actor (1), the graph-driven actor (2) or the anim-tree actor (creation flags
    // 0x40408); 0x40000 is left out while a node hangs from one of this node's bones, and prop flag
    // 0x1000 adds the creation option 64 (per-actor material instances). Null without memory.
    virtual CFActorResource* CreateActor(const char* meshName);
    virtual CFResource* CreateCollisionMesh(const char* name);
    virtual CFActorResource* CreateSecondaryModel(const char* name);
    virtual CFResource* CreateAnimTree(const char* name);
    // The lights of the draw, under light management mode 2: a receiver (flag 0x4) has its own list (or
    // the world's default) applied for the node unless it already is, and takes the projected shadow
    // that falls on it; the ambient colour is the node's sampled one (flag 0x80) or the world's.
    virtual void BeginLighting();
    // A receiver's projected shadow is cleared.
    virtual void EndLighting();
    // The actor's evaluation by the step of the frame: Begin animates it, Middle has nothing left to do
    // (the actor evaluates in one stage), End finishes with FinishAnimation.
    virtual void EvaluateAnimationBegin();
    virtual void EvaluateAnimationMiddle() {}
    virtual void EvaluateAnimationEnd();
    // The world's animation pass runs a queued prop's evaluation (main thread); false without an actor.
    bool RunDeferredAnimation();
    bool AnimationQueued() const { return animationQueued; }
    // After the animation step: the actor's node matrices (unless it was already updated this frame)
    // and its motion bone into the node; the lightmap actor advanced and its matrices updated; a
    // separate secondary model takes the actor's pose.
    virtual void FinishAnimation();
    // Moves the node to position (and rotation when given) while the actor's root keeps its world
    // placement relative to the node. The node's simulation object is held to the node meanwhile (its
    // driven state comes back afterwards); a system (mode 2) is moved to the new placement.
    virtual void PlaceRoot(const Vec4& position, const Quaternion* rotation);

    // The actor as a mesh list names it: made on the first name, each name one more level of detail.
    void AddMesh(const char* name, float distance, bool toLightmap);
    // The prop owns its light list: a new one (or null) frees the one it held.
    void SetLightRig(void* list);

    uint32_t AttachmentCount() const { return attachmentCount; }
    // The touched mark, set when a character's body closes on this prop's node: answered and cleared.
    uint32_t TakeTouched();
    void MarkTouched() { touched = 1; }
    const PropAttachment* Attachments() const { return attachments; }

    uint32_t propFlags;
    uint32_t defaultAnimHash = 0;
    uint32_t animDataHash = 0;
    uint32_t secondaryModelHash = 0;
    uint32_t animTreeHash = 0;
    uint8_t meshKind = 1;
    uint8_t lightRigIndex = 3;
    uint8_t actorPackageMode = 0;
    uint8_t animDataPackageMode = 0;
    uint8_t collisionPackageMode = 0;
    uint8_t secondaryModelPackageMode = 0;
    uint8_t animTreePackageMode = 0;
    void* lightRig = nullptr; // owned: see SetLightRig
    // The node's actor; null until one is made or bound. A reference is held for actors the prop made.
    CFActorResource* actor = nullptr;
    CFResource* animData = nullptr;
    CFResource* collisionMeshA = nullptr;
    CFResource* collisionMeshB = nullptr;
    CFActorResource* secondaryModel = nullptr;
    CFResource* animTree = nullptr;
    CFActorResource* lightmapActor = nullptr;
    uint16_t listACount = 0, listBCount = 0;
    PropNamedRecord* listA = nullptr;
    PropNamedRecord* listB = nullptr;
    uint32_t animatedActorVariant = 3;
    PropFade fade = {0.0f, 0.0f, 0.0f, 0.0f, {1.0f, 1.0f}};
    // The default animation still waits for its actor (or the lightmap actor) to load.
    bool defaultAnimPending = false;

  private:
    bool QueueAnimation(float step);
    void LeaveAnimationList();
    PropAnimationEntry animationEntry{this};
    bool animationQueued = false;
    float evaluationStep = 0.0f;
    bool StartDefaultAnimation(CFActorResource* target);
    void StartPendingAnimations();
    bool ReadAttachments(TokenStream* stream, int32_t count);
    bool ReadNamedList(TokenStream* stream, int32_t count, PropNamedRecord** out, uint16_t* outCount);
    void SetFade(float start, float end);
    void ReleaseData();
    PropAttachment* attachments = nullptr;
    uint32_t attachmentCount = 0; // entries including the default one
    uint32_t touched = 0;
};

// The node's first prop behaviour that has an actor; null for a node that is no actor.
CFBehaviourProp* PropOfActorNode(CFWorldNode* node);

// The pose's evaluation marker takes the node's draw-record culling result, the byte sign-widened.
void PropMarkFromCull(CFActorResource* actor, CFWorldNode* node);

// The global switches the prop's draws read: debug drawing (flag 0x200 props draw only while on) and the
// visibility test of the alpha draw. Both start off.
void PropSetDebugDraw(bool on);
void PropSetVisibilityTest(bool on);
// Whether the world is drawing its reflections (reflection-only props draw then).
void PropSetReflectionPass(bool on);
// Bit 0 of the engine switch that starts props with flag 0x800 (set by default).
void PropSetDefaultFlagSwitch(uint32_t value);

// The world's view test runs the fade step of nodes with props: the first prop's screen-size fade decides,
// each prop's actor takes the node's fade and, once the node is in view, is shown in the pass (joining the
// world's visible actors). Remove takes the step away.
void PropInstallViewFade();
void PropRemoveViewFade();
