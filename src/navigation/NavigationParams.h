// The entity-class data of the three navigation classes and their one parameter table.
#pragma once

#include <cstdint>

#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"

namespace tarsktech::gameai
{

// This is read and written through the table's NP_B offsets, so field types must agree with each
// row's kind.
struct RecastBuilderParams
{
    int16_t maxPlugins = 0;
    int16_t maxJumpLinks = 0;
    int16_t maxAreas = 0;
    int16_t unused = 0;
    // These are half-extents per axis around the node. The builder does not read the fourth value.
    float worldSize[4] = {100, 100, 100, 1};
    NodeReference simulation = {0, 0, kNoNodeHandle, 0, nullptr};
    float tileSize = 1000;
    float cellSize = 20;
    float cellHeight = 30;
    float actorHeight = 200;
    float actorRadius = 30;
    float actorMaxClimb = 25;
    float actorMaxSlope = 20;
    uint32_t collisionMask = 0;
    uint32_t collisionGroup = 0;
    uint8_t useTask = 1;
    uint8_t useBudget = 1;
    uint8_t continuousUpdate = 0;
    float budget = 1.0f;
    int32_t maxEdgeLength = 10;
    float detailSampleMaxError = 1.0f;
    float detailSampleDist = 6.0f;
    float maxSimplificationError = 1.3f;
    // A region size of 0 gives an area of 0.
    int32_t minRegionSize = 0;
    int32_t mergeRegionSize = 0;
    // The builder refuses a value outside kNavMinVertsPerPoly to kNavMaxVertsPerPoly.
    int32_t maxVertsPerPoly = 3;
    int32_t trianglesPerCheck = 64;
    uint32_t debugFlags = 0;
};

struct RecastJumpLinkParams
{
    NodeReference targetLink = {0, 0, kNoNodeHandle, 0, nullptr};
    NodeReference recastBuilder = {0, 0, kNoNodeHandle, 0, nullptr};
    float radius = 50.0f;
    // The jump link adds a link only for 0 or 1.
    int32_t direction = 1;
    int32_t areaType = 0;
};

struct RecastPathFinderParams
{
    NodeReference recastBuilder = {0, 0, kNoNodeHandle, 0, nullptr};
    uint8_t useTask = 1;
    uint8_t useBudget = 1;
    float budget = 1.0f;
};

// 91 builder, 5 jump-link and 4 path-finder rows make 100.
constexpr uint32_t kNavigationParamCount = 100;
constexpr uint32_t kNavigationGroupKey = 0xABF8EA5Bu;

// Records 0-90 "RecastBuilder", 91-95 "RecastJumpLink", 96-99 "RecastPathFinder"; offsets within the
// class data.
const CompiledParam* NavigationParamTable();
// The three type records in that order.
TypeTableRecord* NavigationTypeRecords();

} // namespace tarsktech::gameai
