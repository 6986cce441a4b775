// Test helper: a small designer graph built in one block from the module's classes, with its pools.
#pragma once

#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Owns one byte block holding every node built by ComputeGraphLayout and ConstructGraphNode; nodes
// point into storage and each node's buildRecord points into builds, so neither vector may grow or
// move once the constructor has run.
struct TestGraph
{
    // Padded by 16 bytes past the layout size so that Block can move the start forward by up to 15
    // bytes and still fit the whole layout.
    std::vector<uint8_t> storage;
    std::vector<CFDesignerGraphNode*> nodes;
    std::vector<DesignerBuildRecord> builds;

    // classNames and link counts per node; boneCount for the playback layouts.
    TestGraph(const std::vector<std::string>& classNames, const std::vector<uint32_t>& linkCounts, int32_t boneCount)
    {
        RegisterAnimGraphModule();
        std::vector<int32_t> classes;
        for (const std::string& n : classNames)
            classes.push_back(FindDesignerClass(qkNameHash(n.c_str())));
        std::vector<GraphLayoutEntry> entries(classes.size());
        uint32_t size = 0;
        EXPECT_TRUE(ComputeGraphLayout(DesignerClasses(), classes.data(), linkCounts.data(),
                                       static_cast<uint32_t>(classes.size()), entries.data(), &size));
        storage.assign(size + 16, 0);
        uint8_t* block = Block();
        // Sized before the loop so the address taken of each builds[i] stays valid; growing the
        // vector inside the loop could move it and leave buildRecord pointers dangling.
        builds.resize(classes.size());
        for (size_t i = 0; i < classes.size(); ++i)
        {
            CFDesignerGraphNode* node = ConstructGraphNode(DesignerClasses(), classes[i], linkCounts[i], block, entries[i]);
            builds[i].classIndex = classes[i];
            node->buildRecord = &builds[i];
            node->ComputePlaybackLayout(static_cast<int32_t>(linkCounts[i]), boneCount);
            nodes.push_back(node);
        }
    }
    // The nodes and their links live inside storage, and freeing storage runs no destructors, so
    // each link and then each node is destroyed here by hand.
    ~TestGraph()
    {
        for (CFDesignerGraphNode* n : nodes)
        {
            for (uint32_t i = 0; i < n->links.count; ++i)
                n->links.entries[i].link->~DesignerLink();
            n->~CFDesignerGraphNode();
        }
    }
    uint8_t* Block()
    {
        // The block starts on the largest alignment of the classes.
        uintptr_t p = reinterpret_cast<uintptr_t>(storage.data());
        // Rounds up to the next 16-byte boundary: if p ends in 9, p & 15 is 9 and the offset is 7;
        // an aligned p gives (16 - 0) & 15, which is 0.
        return storage.data() + ((16 - (p & 15)) & 15);
    }
    // Sets the child of link slot index on node parent; nothing is checked, so index must be below
    // the link count given for that node.
    void Link(size_t parent, uint32_t index, size_t child) { nodes[parent]->links.entries[index].child = nodes[child]; }
};
