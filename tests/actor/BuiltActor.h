// Test helper: a model over a checked actor image and one instance with its node array built, without the
// resource system.
#pragma once

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

// Holds an image, its model and one instance whose pointers lead into this object's own members,
// such as instance.model pointing at model.
struct BuiltActor
{
    std::vector<uint8_t> bytes;
    ActorModel model;
    ActorInstance instance;
    std::vector<NodeInstance> nodes;
    std::vector<Mat34> skinning;

    BuiltActor(ActorImageBuilder& b, QaStrideOf strideOf)
    {
        bytes = b.Build();
        model.image = ActorImage{bytes.data(), uint32_t(bytes.size())};
        // A non-null answer from the check fails the test, but construction carries on.
        EXPECT_EQ(qActorCheckImage(model.image, strideOf), nullptr);
        // The node and bone-slot counts are single bytes read from the image header.
        nodes.resize(qaU8(bytes.data(), QA_MODEL_NODE_COUNT));
        skinning.resize(qaU8(bytes.data(), QA_MODEL_BONE_SLOTS));
        instance.model = &model;
        instance.nodes = nodes.data();
        instance.nodeCount = uint32_t(nodes.size());
        instance.skinning = skinning.data();
        instance.skinningCount = uint32_t(skinning.size());
        instance.root = qmIdentityMatrix;
        instance.unscaledRoot = qmIdentityMatrix;
        // qActorBuildNodes returns the slot just past the last node it wrote; the test expects the
        // array to be filled exactly.
        NodeInstance* end =
            qActorBuildNodes(&model, qActorRootNode(&model), nodes.data(), nullptr, &instance);
        EXPECT_EQ(end, nodes.data() + nodes.size());
    }
    void Update() { qActorUpdateNodeMatrices(&instance); }
};
