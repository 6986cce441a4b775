// Light lists: which lights light a node, chosen from the loaded sectors' lights by distance and
// brightness, limited by rooms and portals, and faded in and out over several selections; and the
// ambient colour of a node from its room, its sector or the main sector.
#include <cstring>

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFLightingContext.h"
#include "kernel/qkMemory.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldLightTable.h"
#include "world/WorldRooms.h"

namespace
{
constexpr uint8_t kNotKept = 0xFF;
constexpr float kCameraRadius = 9999999.0f;

bool NodeEnabled(CFWorldNode* n)
{
    return n && n->data && (n->StateFlags() & NODE_STATE_ENABLED);
}

Transform* NodeTransform(CFWorldNode* n)
{
    return n && n->data && n->data->transform ? n->CommittedTransform() : nullptr;
}

float SquaredDistance(const Vec4& a, const Vec4& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Insertion sort by ascending key: equal keys keep their order, and the lists are short.
template <class T, class KeyOf> void SortByKey(T* items, int32_t count, KeyOf key)
{
    for (int32_t i = 1; i < count; ++i)
    {
        T item = items[i];
        int32_t j = i - 1;
        while (j >= 0 && key(items[j]) > key(item))
        {
            items[j + 1] = items[j];
            --j;
        }
        items[j + 1] = item;
    }
}

// The node's box and the way into its frame, for the distance from each light to the box.
struct BoxFrame
{
    Matrix44 toNode;
    float min[3], max[3];
    float scale[3];
    bool scaled;
};

// Transform::SquaredDistanceToBox's arithmetic, step for step, kept here so that it inlines: it runs for
// every candidate.
inline float SquaredDistanceToBox(const BoxFrame& f, const Vec4& p)
{
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        const float q =
            p.x * f.toNode.m[0][c] + p.y * f.toNode.m[1][c] + p.z * f.toNode.m[2][c] + f.toNode.m[3][c];
        float clamped = q > f.min[c] ? q : f.min[c];
        clamped = clamped < f.max[c] ? clamped : f.max[c];
        float d = q - clamped;
        if (f.scaled)
            d *= f.scale[c];
        sum += d * d;
    }
    return sum;
}

// A candidate's key and its place in the potential-light table: small, for keeping the best.
struct Ranked
{
    float key;
    uint32_t index;
};

struct Candidate
{
    CFBehaviour* light;
    float key;
    uint32_t flags;   // the light's flags, read once
    uint8_t* scratch; // its two scratch bytes
};

// The light node's place (the origin without a transform) and its squared distance from the list's
// point; false when the light's bounding sphere does not touch the list node's.
bool SpheresTouch(CFWorldNode* lightNode, const LightList* list, bool test, Vec4* position, float* squared)
{
    if (Transform* t = NodeTransform(lightNode))
        *position = t->position;
    *squared = SquaredDistance(*position, list->position);
    const float touch = lightNode->data->radius[lightNode->slot] + list->radius;
    return !test || !(*squared > touch * touch);
}

bool CameraPosition(CFMode_World* w, Vec4* out)
{
    CFCamera* camera = w->cameraContext ? w->cameraContext->activeCamera : nullptr;
    if (!camera)
        return false;
    if (camera->flags & CAMERA_DIRTY)
        camera->Recompute(w->cameraContext);
    *out = camera->position;
    return true;
}
} // namespace

void* CFMode_World::CreateLightList(int32_t capacity, int32_t fadeStep)
{
    if (capacity < 1 || capacity > 255)
        return nullptr;
    const size_t size = sizeof(LightList) + sizeof(LightListEntry) * size_t(capacity - 1);
    auto* list = static_cast<LightList*>(qkAllocate(size, nullptr, QK_KIND_RAW, 0, "LightList", __LINE__));
    if (!list)
        return nullptr;
    std::memset(static_cast<void*>(list), 0, size);
    list->capacity = uint8_t(capacity);
    list->fadeStep = uint8_t(fadeStep < 0 ? 0 : fadeStep > 255 ? 255 : fadeStep);
    list->reset = 1;
    return list;
}

void CFMode_World::ResetLightList(void* listIn)
{
    auto* list = static_cast<LightList*>(listIn);
    if (!list)
        return;
    list->count = 0;
    list->reset = 1;
    list->shadowEntry = nullptr;
}

int32_t CFMode_World::SelectLights(CFWorldNode* node, void* listIn, uint32_t mask, float range)
{
    auto* list = static_cast<LightList*>(listIn);
    if (!list)
        return 0;
    const WorldRoomHooks& h = GetWorldRoomHooks();
    list->shadowEntry = nullptr;
    if (node && !node->data)
        node = nullptr;
    CFBehaviour* targetRoom = node ? node->Region() : currentRoom;
    Sector* targetSector = node ? node->NodeSector() : environmentSector;

    Transform* nodeTransform = NodeTransform(node);
    bool hasPosition = false;
    if (node)
    {
        if (nodeTransform)
        {
            list->position = nodeTransform->position;
            float largest = 1.0f;
            if (nodeTransform->IsScaled())
            {
                const Vec4& s = nodeTransform->scale;
                largest = s.x > s.y ? s.x : s.y;
                largest = s.z > largest ? s.z : largest;
            }
            list->radius = node->data->radius[node->slot] * largest;
            hasPosition = true;
        }
    }
    else if (CameraPosition(this, &list->position))
    {
        list->radius = kCameraRadius;
        hasPosition = true;
    }
    list->hasPosition = hasPosition;
    WorldLightTable* table = GetWorldLightTable();
    if (!targetSector || !hasPosition || !h.lightView)
    {
        list->count = 0;
        return 0;
    }

    // The node's box is measured in its own frame: one inverse for every light.
    const NodeBox* nodeBox = nodeTransform && node->data->box ? &node->data->box[node->slot] : nullptr;
    BoxFrame boxFrame;
    if (nodeBox)
    {
        nodeTransform->GetInverseMatrix(boxFrame.toNode);
        const float lo[3] = {nodeBox->min.x, nodeBox->min.y, nodeBox->min.z};
        const float hi[3] = {nodeBox->max.x, nodeBox->max.y, nodeBox->max.z};
        const float sc[3] = {nodeTransform->scale.x, nodeTransform->scale.y, nodeTransform->scale.z};
        for (int c = 0; c < 3; ++c)
            boxFrame.min[c] = lo[c], boxFrame.max[c] = hi[c], boxFrame.scale[c] = sc[c];
        boxFrame.scaled = nodeTransform->IsScaled();
    }

    // 1. Candidates into the potential-light table (their flags and scratch bytes kept beside them), and
    // the best `capacity` of them kept in order as they come.
    const uint32_t tableSize = table ? (table->capacity < 256 ? table->capacity : 256) : 0;
    uint32_t flagsOf[256];
    uint8_t* scratchOf[256];
    uint32_t k = 0;
    const int32_t capacity = list->capacity;
    Ranked top[255];
    int32_t best = 0;
    for (WorldSectorCell* c = sectorHead; c && k < tableSize; c = c->next)
    {
        Sector* s = c->sector;
        if (!s || !(s->flags & (SECTOR_SHOWN | SECTOR_RECORD_0x400)) || !(s == mainSector || s->IsLoaded()))
            continue;
        const std::vector<CFBehaviour*>& lights = s->KindList(BK_LIGHT);
        for (size_t i = 0; i < lights.size() && k < tableSize;)
        {
            CFBehaviour* light = lights[i];
            // The bounding spheres first where the lights allow it: the cheapest test, and the one that
            // turns most lights away before anything is asked of them.
            Vec4 lightPosition = {0, 0, 0, 1};
            float squared = 0.0f;
            const bool spheresFirst = node && h.lightsWithinSphere;
            bool take =
                light && (!spheresFirst || (NodeEnabled(light->node) &&
                                            SpheresTouch(light->node, list, true, &lightPosition, &squared)));
            WorldLightView v;
            take = take && h.lightView(light, &v) && NodeEnabled(v.node) && (v.mask & mask);
            if (take && (v.flags & 0x1))
                take = v.node->NodeSector() == targetSector;
            if (take && !spheresFirst)
                take =
                    SpheresTouch(v.node, list, node && v.reach != LIGHT_REACH_ASK, &lightPosition, &squared);
            CFBehaviour* lightRoom = take ? v.node->Region() : nullptr;
            if (take && !(s->flags & SECTOR_RECORD_0x400) && targetRoom && lightRoom && lightRoom != targetRoom)
            {
                if (node && (v.flags & 0x2))
                    take = false;
                if (take)
                    take = h.roomHasPortalTo && h.roomHasPortalTo(targetRoom, lightRoom);
                if (take && node && v.roomCount > 0)
                {
                    bool allowed = false;
                    for (int32_t r = 0; r < v.roomCount && !allowed; ++r)
                        allowed = v.rooms[r] == targetRoom;
                    take = allowed;
                }
            }
            if (take && h.lightInRange && v.reach != LIGHT_REACH_SPHERE)
                take = h.lightInRange(light, list->position, node, range);
            if (take)
            {
                float key = 1.0f;
                if (!(v.type == 1 && v.falloff == 0.0f))
                    key = nodeBox ? SquaredDistanceToBox(boxFrame, lightPosition) : squared;
                key *= v.brightness * v.brightness;
                table->lights[k] = light;
                table->keys[k] = key;
                flagsOf[k < 256 ? k : 255] = v.flags;
                scratchOf[k < 256 ? k : 255] = v.scratch;
                if (best < capacity || (best > 0 && key < top[best - 1].key))
                {
                    int32_t j = best < capacity ? best++ : best - 1;
                    for (; j > 0 && top[j - 1].key > key; --j)
                        top[j] = top[j - 1];
                    top[j] = {key, k};
                }
                ++k;
            }
            // A light may have left the list during the calls: step on only past an unchanged entry.
            if (i < lights.size() && lights[i] == light)
                ++i;
        }
    }

    // 2. The best of them in order: the lowest keys, an equal key after those found before it.
    Candidate candidates[255];
    for (int32_t i = 0; i < best; ++i)
    {
        const uint32_t at = top[i].index;
        candidates[i] = {table->lights[at], top[i].key, flagsOf[at], scratchOf[at]};
    }
    int32_t priority = 0;
    for (int32_t i = 0; i < best; ++i)
        if (candidates[i].flags & 0x8)
            ++priority;
    for (int32_t e = 0; e < list->count; ++e)
    {
        WorldLightView v;
        if (h.lightView(list->entries[e].light, &v))
        {
            if (v.flags & 0x8)
                --priority;
            if (v.scratch)
                v.scratch[0] = kNotKept, v.scratch[1] = 0xFF; // not a candidate unless ranked below
        }
    }
    // Ranks in rank order, as a light listed twice keeps its later one; below the best only "not ranked"
    // matters.
    uint8_t rankOf[256];
    std::memset(rankOf, 0xFF, k);
    for (int32_t i = 0; i < best; ++i)
    {
        rankOf[top[i].index] = uint8_t(i);
        if (uint8_t* scratch = candidates[i].scratch)
            scratch[0] = kNotKept, scratch[1] = uint8_t(i);
    }
    for (uint32_t i = 0; i < k; ++i)
        if (rankOf[i] == 0xFF && scratchOf[i])
            scratchOf[i][0] = kNotKept, scratchOf[i][1] = 0xFF;

    // 3. Fade out the current entries.
    LightListEntry kept[255];
    int32_t keptCount = 0;
    const int32_t step = list->fadeStep;
    for (int32_t e = 0; e < list->count; ++e)
    {
        LightListEntry entry = list->entries[e];
        WorldLightView v;
        if (!h.lightView(entry.light, &v) || !v.scratch)
            continue;
        const bool ranked = v.scratch[1] < capacity;
        if (priority <= 0 || ranked)
        {
            if (!(v.flags & 0x10) || (NodeEnabled(v.node) && ranked))
            {
                entry.weight -= step;
                if (entry.weight > 0 && keptCount < capacity)
                {
                    v.scratch[0] = uint8_t(keptCount);
                    kept[keptCount++] = entry;
                }
            }
        }
        else
            --priority;
    }

    // 4. Fade in the best candidates.
    CFBehaviour* shadowLight = nullptr;
    float shadowKey = 3.4028235e38f;
    for (int32_t i = 0; i < best; ++i)
    {
        const Candidate& c = candidates[i];
        uint8_t* scratch = c.scratch;
        if (!scratch)
            continue;
        bool listed = false;
        if (scratch[0] != kNotKept && scratch[0] < keptCount)
        {
            LightListEntry& entry = kept[scratch[0]];
            entry.key = c.key;
            entry.weight = entry.weight > 256 - 2 * step ? 256 : entry.weight + 2 * step;
            listed = true;
        }
        else if (keptCount < capacity)
        {
            const bool full = list->reset || (c.flags & 0x8);
            scratch[0] = uint8_t(keptCount);
            kept[keptCount++] = {c.light, full ? 256 : step + 1, c.key};
            listed = true;
        }
        if (listed && c.key < shadowKey && h.lightCastsShadow && h.lightCastsShadow(c.light))
        {
            shadowKey = c.key;
            shadowLight = c.light;
        }
    }

    // 5. The kept entries become the list, nearest first.
    SortByKey(kept, keptCount, [](const LightListEntry& e) { return e.key; });
    for (int32_t i = 0; i < keptCount; ++i)
    {
        list->entries[i] = kept[i];
        if (kept[i].light == shadowLight)
            list->shadowEntry = &list->entries[i];
    }
    list->count = uint8_t(keptCount);
    list->reset = 0;
    return keptCount;
}

void CFMode_World::ApplyLightList(void* listIn, CFWorldNode* node)
{
    worldFlags &= ~WORLD_DEFAULT_LIGHTS_LAST;
    if (lightingContext)
        lightingContext->DisableAllLights();
    auto* list = static_cast<LightList*>(listIn);
    if (!list)
        return;
    list->shadowEntry = nullptr;
    const WorldRoomHooks& h = GetWorldRoomHooks();
    if (!h.lightView)
        return;
    if (node && !node->data)
        node = nullptr;
    Transform* nodeTransform = NodeTransform(node);
    for (int32_t e = 0; e < list->count; ++e)
    {
        LightListEntry& entry = list->entries[e];
        WorldLightView v;
        if (!h.lightView(entry.light, &v))
            continue;
        if (node)
        {
            if ((v.flags & 0x2) && v.node && v.node->Region() != node->Region())
                continue;
            if (h.lightInRange && nodeTransform && !h.lightInRange(entry.light, nodeTransform->position, node, 0.0f))
                continue;
        }
        if (!list->shadowEntry && h.lightCastsShadow && h.lightCastsShadow(entry.light))
            list->shadowEntry = &entry;
        ContextLight* cl = h.lightApply ? h.lightApply(entry.light, list->position, list->radius * 2.0f, entry.weight)
                                        : nullptr;
        if (!cl || !lightingContext)
            continue;
        if (cl->owner == lightingContext)
            lightingContext->SetLightEnabled(cl, 1);
        else
            lightingContext->AddLight(cl, CONTEXT_LIGHT_ENABLED, 0);
    }
}

void CFMode_World::GetAmbientColour(CFWorldNode* node, uint8_t* rgb)
{
    if (!rgb)
        return;
    if (node && !node->data)
        node = nullptr;
    const WorldRoomHooks& h = GetWorldRoomHooks();
    CFBehaviour* room = node ? node->Region() : currentRoom;
    Sector* sector = node ? node->NodeSector() : environmentSector;
    Vec4 point = {};
    bool hasPoint = false;
    if (node)
    {
        if (Transform* t = NodeTransform(node))
            point = t->position, hasPoint = true;
    }
    else
        hasPoint = CameraPosition(this, &point);

    auto sample = [&](CFBehaviour* matrix) -> bool
    {
        uint8_t c[3];
        if (!matrix || !hasPoint || !h.sampleLightMatrix || h.sampleLightMatrix(matrix, point, c) != 1)
            return false;
        for (int i = 0; i < 3; ++i)
            rgb[i] = uint8_t(c[i] / 2);
        return true;
    };
    if (room)
    {
        if (sample(h.roomLightMatrix ? h.roomLightMatrix(room) : nullptr))
            return;
        if (h.roomAmbient && h.roomAmbient(room, rgb))
            return;
    }
    if (sector)
    {
        if (sample(sector->lightMatrix))
            return;
        if (sector->flags & SECTOR_RECORD_0x2)
        {
            rgb[0] = sector->settingA, rgb[1] = sector->settingB, rgb[2] = sector->settingC;
            return;
        }
    }
    if (mainSector)
    {
        rgb[0] = mainSector->settingA, rgb[1] = mainSector->settingB, rgb[2] = mainSector->settingC;
        return;
    }
    // A world without sectors answers its own colour.
    std::memcpy(rgb, ambientColour, 3);
}
