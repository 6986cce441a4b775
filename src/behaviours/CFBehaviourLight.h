// The engine light behaviour (kind 17): flags, group, colour, type and extent of a light, read from a
// world file or an entity class, the node bounds that follow from them, the light's engine object and an
// optional shadow-map projector on the same node. The deferred lights derive from it.
#pragma once

#include <cstdint>

#include "app/support/AlterValue.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
struct ContextLight;
class CFBehaviourRoom;

constexpr int32_t kLightReachedRooms = 6;

enum : uint32_t
{
    LIGHT_FLAG_1 = 0x1,
    LIGHT_FLAG_2 = 0x2,
    LIGHT_FLAG_SHADOW_SETTINGS = 0x4,
    LIGHT_FLAG_8 = 0x8,
    LIGHT_FLAG_10 = 0x10,
    LIGHT_FLAGS_FROM_DATA = 0x1F,
};

// Node state bits the light reads.
constexpr uint32_t LIGHT_NODE_FIXED_BOUNDS = 0x40000;
constexpr uint32_t LIGHT_NODE_OPTION_4 = 0x200;
constexpr uint32_t LIGHT_NODE_NO_PHASE_1 = 0x400;

// Type 1's bounds when its range is 0: loaded, and from an entity class.
constexpr float LIGHT_UNBOUNDED_LOADED = 999999995904.0f;
constexpr float LIGHT_UNBOUNDED_CLASS = 3.4028235e38f;

// The engine's object of a light: its creation options, shadow filter and bias, and its place in the
// world's light list.
struct EngineLightObject
{
    uint32_t options = 0;
    uint8_t shadowFilter[2] = {0, 0};
    float shadowBias = 0.0f;
    bool listed = false;      // registered with the world's light list
    bool secondLevel = false; // registered with the second-level flag
};

// The settings of a light as an entity class gives them.
struct CFLightSettings
{
    uint32_t flags = 0; // all five data bits at once
    uint32_t groupHash = 0;
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t extra = 0;
    uint32_t type = 0;
    float values[3] = {0.0f, 0.0f, 0.0f}; // type 1: the first float and the range; 2: one; 3: three
};

class CFBehaviourLight : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourLight")

  public:
    explicit CFBehaviourLight(CFWorldNode* node);

    void Load(TokenStream* stream) override;
    // The class's parameters in their order: flags, group, red, green, blue, the further byte, the type
    // and up to three values. A class with fewer leaves the light as it is (one log line).
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;

    ~CFBehaviourLight() override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    // The colour and intensity move on; a moving node scans its rooms again.
    void Update() override;

    // The rooms reached through the portals of the node's room (at most 6), every scanInterval updates.
    void ScanRooms();
    // Hands the light to the context light at scale/256 of its intensity: colour bytes clamped to 127,
    // direction or position by type. 0 only without a context light.
    int32_t ApplyToContextLight(ContextLight* light, float rangeLimit, float scale);
    // Whether the light may light the node at the point (its bounds, the spot cone).
    int32_t Affects(const Vec4& point, CFWorldNode* target);
    // Whether Affects for a target node is the bounding-sphere test alone: not for type 0 (lights
    // nothing) nor type 3 (the cone as well). Light selection tests the spheres itself then.
    bool AffectsBySphereAlone() const { return lightType != 0 && lightType != 3; }
    // The context light, made on first use; null without memory.
    ContextLight* EnsureContextLight();

    // What ApplyParameters does once the class is read; tests and other callers use it directly.
    void ApplySettings(const CFLightSettings& settings);

    // The world's lighting mode (0 off, 1 plain, above 1 with the second-level list); the running game
    // answers the world's light management setting.
    static int32_t WorldLightingMode(CFMode_World* world);

    uint8_t red = 0, green = 0, blue = 0;
    AlterValue colour[3];
    AlterValue brightness;
    float inverseIntensity = 1.0f;
    uint32_t lightType = 0;
    float extent[3] = {0.0f, 0.0f, 0.0f};
    float typeOnePair[2] = {0.0f, 0.0f};
    uint32_t lightFlags = 0;
    uint32_t groupHash = 0;
    uint8_t extraByte = 0;
    EngineLightObject* lightObject = nullptr;
    uint32_t selectionMask = 0xFFFFFFFFu;
    // The node bounding the light's area of effect, as a handle: that node may go before the light.
    uint32_t areaNode = 0xFFFF; // no node
    uint32_t alterMask = 0xFFFFFFFFu; // which of the four values move
    uint8_t scratch[2] = {0xFF, 0xFF}; // the world's light selection: kept index, rank
    uint8_t phaseCounter = 0;
    uint8_t scanInterval = 1;
    uint8_t roomCount = 0;
    CFBehaviour* reachedRooms[kLightReachedRooms] = {};
    Vec4 direction = {0, 0, 1, 0};
    ContextLight* contextLight = nullptr;

  private:
    void SetColour(uint8_t r, uint8_t g, uint8_t b);
    // Reads the type's values; false for a type outside 1 to 3.
    bool ReadTypeValues(TokenStream* stream);
    // fromClass: type 1 sets the radius alone (class form).
    void SetBounds(bool fromClass);
    void FinishSettings();

    EngineLightObject engineObject;
};

// The node data's value 11: the light joins selections sharing a bit with it.
void LightTakeSelectionMask(CFBehaviour* light, uint16_t value);

// Registers "CFBehaviourLight" (flags 0) in the behaviour factory table.
ClassFactoryEntry* RegisterLightBehaviourClass();
