// Portals (kind 26): the openings between two rooms, registered with the world's portal graph once both
// rooms are known. A portal may fade: it draws a quad whose alpha follows the camera's distance.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFBehaviourRoom;
class ConvexVolume;
struct ClassFactoryEntry;
struct PortalViewRecord;
struct PortalWalkView;

enum : uint32_t
{
    PORTAL_FLAG_1 = 0x1,
    PORTAL_FLAG_2 = 0x2,
    PORTAL_CAMERA_FRONT = 0x4, // the camera stood on the normal side at the last test
    PORTAL_CULLED = 0x8,       // the last test found the portal out of view
    PORTAL_TESTED = 0x40,      // tested this frame
    PORTAL_FLAG_SECOND_OPEN = 0x10, // flag 0x10: the second room's int was zero
    PORTAL_FLAG_FIRST_OPEN = 0x20,
    PORTAL_FLAG_100 = 0x100,
    PORTAL_FLAG_200 = 0x200,
    PORTAL_FLAG_1000 = 0x1000,
    PORTAL_FADE_OUT = 0x2000,
    PORTAL_FADE_IN = 0x4000,
    PORTAL_BEYOND = 0x8000, // the camera stands beyond the fade-out distance
    PORTAL_PLANE_COMPUTED = 0x80,
    PORTAL_TRAVERSED = 0x10000,   // the visibility walk is passing through it
    PORTAL_IN_WINDOWS = 0x20000,  // seen inside the windows of the room the walk is in
    PORTAL_LOADED_ONLY = 0x40000, // the room behind counts only in this sector or a loaded one
    PORTAL_TRANSPARENT = PORTAL_FLAG_1 | PORTAL_FLAG_100,
    PORTAL_PASSABLE = PORTAL_FLAG_2 | PORTAL_FLAG_200,
};

// The portal's two rectangles: {min u, max u, min v, max v} each.
enum : int
{
    PORTAL_CORNER_RECT = 0,
    PORTAL_PASSAGE_RECT = 1,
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
    // Once both rooms are known: the portal graph, then the world's store (room A the far room, room B the
    // near room, each way that is transparent, the corner rectangle).
    bool Register(CFMode_World* world);
    // The room goes (or leaves the world): the portal forgets it and leaves the graph.
    void ForgetRoom(CFBehaviourRoom* room, CFMode_World* world);
    // Applies a new alpha step to the render phases and the quad's alpha.
    void ApplyFadeStep(int32_t step);
    // The distance from the point to the portal rectangle in world space.
    float DistanceTo(const Vec4& point);

    // The far room lies behind the plane, the near room on its normal side.
    CFBehaviourRoom* FarRoom() const { return rooms[0]; }
    CFBehaviourRoom* NearRoom() const { return rooms[1]; }
    // Both directions at once: passable 0x2 and 0x200, transparent 0x1 and 0x100.
    void SetPassable(bool on);
    void SetTransparent(bool on);
    // Passable leaving that room (0x200 from the far room, 0x2 from the near room).
    bool PassableFrom(const CFBehaviourRoom* room) const;
    // The plane from the axis turned by the node's rotation (sets 0x80); the corner rectangle in world space.
    void ComputePlane();
    void ComputeCorners();
    // Whether the point, in the node's space, lies within the rectangle (PORTAL_CORNER_RECT or _PASSAGE_RECT).
    bool ContainsPoint(const Vec4& point, int rectIndex);
    // Whether the segment crosses the plane (directed: from behind to the front only) inside the rectangle.
    bool IntersectSegment(const Vec4& a, const Vec4& b, bool directed, int rectIndex, Vec4* point);
    // 1 when the walk cannot look through the portal from the record's room: never looked through,
    // facing away from the view, outside the record's region or hidden by the room's windows; else 0.
    int32_t TestPortalVisibility(const PortalViewRecord& record, const ConvexVolume& volume,
                                 const PortalWalkView& view);
    // The room beyond when the path leaves the start room through the passage, else null.
    CFBehaviourRoom* CrossToRoom(const Vec4& from, const Vec4& to, CFBehaviourRoom* start, Vec4* point);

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
    uint16_t storeIndex = 0xFFFF; // the portal's link in the world's room-and-portal store
    Vec4 planeNormal = {0, 1, 0, 0};
    float planeDistance = 0.0f;
    Vec4 worldCorners[4] = {};

  private:
    void BuildFadeQuad();
    void RegisterInStore(CFMode_World* world);
    void LeaveStore(CFMode_World* world);
    // The four corners in world space, in rectangle order.
    void Corners(Vec4 out[4]);
};

ClassFactoryEntry* RegisterPortalBehaviourClass();
