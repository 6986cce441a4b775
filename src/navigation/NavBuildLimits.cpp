// The build box's grid in floating point, so that settings can be checked before anything becomes an int.
#include "navigation/NavBuildLimits.h"

#include <cmath>

namespace tarsktech::gameai
{

NavGridPlan NavPlanGrid(const float* boxMin, const float* boxMax, float tileSize, float cellSize,
                        float agentRadius)
{
    NavGridPlan plan;
    plan.tileSize =
        std::fmin(tileSize, std::fmin(boxMax[0] - boxMin[0] + 0.49f, boxMax[2] - boxMin[2] + 0.49f));
    plan.tileCells = std::floor(plan.tileSize / cellSize);
    const float border = std::ceil(agentRadius / cellSize) + 3.0f;
    plan.widthCells = plan.tileCells + 2.0f * border;
    // As the library rounds the grid: (extent / cell size + 0.5), truncated.
    const double gridW = std::floor(double((boxMax[0] - boxMin[0]) / cellSize + 0.5f));
    const double gridH = std::floor(double((boxMax[2] - boxMin[2]) / cellSize + 0.5f));
    if (plan.tileCells >= 1.0f)
    {
        plan.tilesX = std::ceil(gridW / double(plan.tileCells));
        plan.tilesY = std::ceil(gridH / double(plan.tileCells));
    }
    return plan;
}

bool NavAgentCellsFit(float agentHeight, float agentMaxClimb, float cellHeight)
{
    const double height = std::ceil(double(agentHeight) / cellHeight);
    const double climb = std::floor(double(agentMaxClimb) / cellHeight);
    const double limit = 2147483647.0;
    return std::fabs(height) <= limit && std::fabs(climb) <= limit;
}

} // namespace tarsktech::gameai
