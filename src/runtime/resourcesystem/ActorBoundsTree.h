// Bounding-volume tree over an actor's draw records, and its culling walk against plane sets.
#pragma once

#include <cstdint>
#include <vector>

// Culling answers.
enum : int
{
    CULL_OUTSIDE = 0,
    CULL_INSIDE = 1,
    CULL_INTERSECT = 2,
};

// Up to eight planes {nx, ny, nz, d}; a point p is inside a plane when n.p + d >= 0.
struct ActorPlaneSet
{
    uint32_t count = 0;
    float planes[8][4] = {};

    int TestSphere(const float centre[3], float radius) const;
    int TestBox(const float centre[3], const float half[3]) const;
};

struct ActorBoundsNode
{
    uint32_t upper = 0;       // index of the upper child (0: none)
    uint32_t first = 0;       // first record reference of the node's own records
    uint16_t count = 0;       // own records
    uint16_t flags = 0;       // 0x1: the lower child follows the node
    float splitCentre[3] = {}, splitHalf[3] = {};
    float tightCentre[3] = {}, tightHalf[3] = {};
    uint32_t subtreeCount = 0; // records of the node and its subtree, from first
    uint32_t ownCount = 0;     // own records (count saturates at 0xffff)
};

constexpr uint16_t BOUNDS_LOWER_FOLLOWS = 0x1;
// Half size of an empty box: its minimum starts at +this and its maximum at -this.
constexpr float BOUNDS_EMPTY = 1.1342745e38f;

class ActorBoundsTree
{
  public:
    // Builds over spheres {x, y, z, radius}, one per draw record.
    void Build(const float (*spheres)[4], uint32_t count);

    // Appends the records that may be seen: every record of a node inside both sets, and the records of
    // intersecting nodes whose own spheres pass. `second` may be null. `accept` (may be null) is the
    // actor's per-record test. Pending nodes wait on a 16-entry stack; beyond it the walk recurses.
    void Cull(const ActorPlaneSet& view, const ActorPlaneSet* second, const float camera[3],
              bool (*accept)(uint32_t record, void* user), void* user, std::vector<uint32_t>* out) const;

    const std::vector<ActorBoundsNode>& Nodes() const { return m_nodes; }
    const std::vector<uint32_t>& Refs() const { return m_refs; }

  private:
    uint32_t BuildNode(std::vector<uint32_t>& records, const float boxMin[3], const float boxMax[3], int depth);
    int Test(const ActorPlaneSet& view, const ActorPlaneSet* second, const float centre[3],
             const float half[3]) const;
    void Walk(uint32_t start, const ActorPlaneSet& view, const ActorPlaneSet* second, const float camera[3],
              bool (*accept)(uint32_t, void*), void* user, std::vector<uint32_t>* out) const;
    void AddRange(uint32_t first, uint32_t count, bool (*accept)(uint32_t, void*), void* user,
                  std::vector<uint32_t>* out) const;

    const float (*m_spheres)[4] = nullptr;
    std::vector<ActorBoundsNode> m_nodes;
    std::vector<uint32_t> m_refs;
};
