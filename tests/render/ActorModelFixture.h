// Test fixture: actor models made from images and fixed up through a package on the null display.
#pragma once

#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{
using B = ActorImageBuilder;
const uint32_t kActor = qkNameHash("table_actor");

class ActorModelFixture : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
        qActorInstallHandlers();
    }
    void TearDown() override
    {
        for (auto& l : packages)
            for (uint32_t i = 0; l->package && l->package->slots && i < l->package->entryCount; ++i)
                if (QkResourceRecord* r = l->package->slots[i])
                {
                    l->package->slots[i] = nullptr;
                    qkReleaseResource(r);
                    qkReleaseResourceImage(r);
                }
        packages.clear();
        qActorRemoveHandlers();
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // A model of one mesh node: two batches (solid, alpha) of one triangle each; `variants` entries
    // of the same mesh; vertex type `vertexType`.
    ActorModel* Make(uint32_t variants, uint8_t vertexType)
    {
        B b;
        const uint32_t node = b.AddNode(2, "mesh", 0);
        B::Geometry g;
        g.stockFormat = vertexType;
        g.batches = {{solidMaterial, {}}, {0, {}}};
        g.groups[0] = 1, g.groups[2] = 1;
        const uint32_t mesh = b.AddMesh(node, g);
        const uint32_t prims = b.Get32(mesh + QA_MESH_PRIMS);
        for (uint32_t p = 0; p < 2; ++p)
        {
            b.Put16(prims + p * QA_MESH_PRIM_SIZE + 2, 3); // vertices
            b.Put16(prims + p * QA_MESH_PRIM_SIZE + 4, 1); // primitives
        }
        b.Put32(mesh + QA_MESH_FIRST_ALPHA, 1);
        if (variants > 1)
        {
            const uint32_t entries = b.Alloc(4 * variants);
            for (uint32_t v = 0; v < variants; ++v)
                b.Put32(entries + 4 * v, mesh);
            b.Put32(node + QA_NODE_MESHES, entries);
            b.Put32(node + QA_NODE_MESH_ENTRIES, variants);
        }
        PackageBuilder package(16);
        if (packageFirst)
            packageFirst(package);
        packages.push_back(LoadPackageFromBytes(package.Add(actor, "ACTR", b.Build()).Build()));
        qkProcessPackage(packages.back()->package, "PAKLOADED");
        return qActorModelOfRecord(qkFindResource(actor, QA_RES_ACTOR, 0));
    }

    std::vector<std::unique_ptr<LoadedPackage>> packages;
    // The next model's name, the material its solid batch names and what its package holds before it.
    uint32_t actor = kActor;
    uint32_t solidMaterial = 0;
    std::function<void(PackageBuilder&)> packageFirst;
};
} // namespace
