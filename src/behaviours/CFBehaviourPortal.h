// Portals (kind 26): the openings between two rooms, registered with the world's portal graph once both
// rooms are known. A portal may fade: it draws a quad whose alpha follows the camera's distance.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFBehaviourRoom;
struct ClassFactoryEntry;

enum : uint32_t
{
    PORTAL_FLAG_1 = 0x1,
    PORTAL_FLAG_2 = 0x2,
    PORTAL_FLAG_SECOND_OPEN = 0x10, // flag 0x10: the second room's int was zero
    PORTAL_FLAG_FIRST_OPEN = 0x20,
    PORTAL_FLAG_100 = 0x100,
    PORTAL_FLAG_200 = 0x200,
    PORTAL_FLAG_1000 = 0x1000,
    PORTAL_FADE_OUT = 0x2000,
    PORTAL_FADE_IN = 0x4000,
    PORTAL_BEYOND = 0x8000, // the camera stands beyond the fade-out distance
};

// One vertex of the fade quad: 36 bytes.
struct PortalFadeVertex
{
    float position[3];
    uint32_t colour;
    float uv[2];
    float spare[3];
};
static_assert(sizeof(PortalFadeVertex) == 36, "the fade quad holds 36-byte vertices");

// The alpha step (0..127) at that camera distance; sets *beyond for the portal's flag 0x8000.
int32_t PortalFadeStep(float distance, bool hasFadeIn, float fadeIn, float fadeOut, bool* beyond);

class CFBehaviourPortal : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourPortal")

  public:
    explicit CFBehaviourPortal(CFWorldNode* node);
    ~CFBehaviourPortal() override;

    // The portal record; a damaged record stops the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // The fade: the alpha step from the active camera's distance.
    void Update() override;

    // Finds both rooms by name, joins their slots and registers once both are known.
    void LinkRooms(CFMode_World* world);
    bool Register(CFMode_World* world);
    // The room goes (or leaves the world): the portal forgets it and leaves the graph.
    void ForgetRoom(CFBehaviourRoom* room, CFMode_World* world);
    // Applies a new alpha step to the render phases and the quad's alpha.
    void ApplyFadeStep(int32_t step);
    // The distance from the point to the portal rectangle in world space.
    float DistanceTo(const Vec4& point);

    float rect[2][4] = {};
    int32_t portalKind = 0;
    uint32_t portalFlags = 0;
    uint32_t roomHash[2] = {};
    CFBehaviourRoom* rooms[2] = {};
    float fadeOut = 0.0f;
    float fadeIn = 0.0f;
    uint8_t colourIndex[3] = {};
    PortalFadeVertex* fadeQuad = nullptr; // four vertices, strip order
    int32_t fadeStep = 0;
    uint16_t graphIndex = 0xFFFF;

  private:
    void BuildFadeQuad();
    // The four corners in world space, in rectangle order.
    void Corners(Vec4 out[4]);
};

ClassFactoryEntry* RegisterPortalBehaviourClass();
