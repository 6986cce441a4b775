// The 10,000-node world the load benchmark reads and the world writer puts into korvo's packages.
#pragma once

#include <cstdio>

#include "support/WorldFileBuilder.h"

inline constexpr int kGroups = 100;
inline constexpr int kChildren = 99; // each group: one parent and its children, 10,000 nodes in all

inline WorldFileBuilder& LargeWorld()
{
    static WorldFileBuilder b = []
    {
        WorldFileBuilder w;
        w.Header().Settings({}).SectorHead({}).Int(kGroups * (kChildren + 1)).Int(kGroups);
        char name[32];
        for (int g = 0; g < kGroups; ++g)
        {
            WorldNodeDataDesc d;
            d.position[0] = float(g);
            snprintf(name, sizeof name, "group%d", g);
            w.TypedNode("mesh", name, d, 1).Int(kChildren);
            for (int c = 0; c < kChildren; ++c)
            {
                d.position[1] = float(c) * 0.5f;
                snprintf(name, sizeof name, "node%d_%d", g, c);
                w.TypedNode("mesh", name, d, 0);
            }
        }
        w.End();
        return w;
    }();
    return b;
}
