// Test fixture: the null display at 640 x 480 (overlay scale 1), node pools, the behaviour class table with
// the overlay classes, and helpers that make overlay nodes in a tree.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

class OverlayFixture : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        width = 640, height = 480;
        NullDisplayTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 16, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        ASSERT_TRUE(tarsktech::overlay::RegisterOverlayBehaviourClasses());
        SetActionListFrameStep(0.0f);
    }
    void TearDown() override
    {
        // Members first (they leave their sets), sets last.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
        {
            CFBehaviour* b = *it;
            CFWorldNode* n = b->node;
            n->Behaviours().RemoveBehaviour(b);
            delete b;
        }
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        made.clear();
        nodes.clear();
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        SetActionListFrameStep(savedStep);
        NullDisplayTest::TearDown();
    }

    CFWorldNode* Node(CFWorldNode* parent)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        n->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        if (parent)
            n->LinkAsChild(nullptr, parent);
        nodes.push_back(n);
        return n;
    }

    template <class T> T* Make(const char* className, CFWorldNode* node)
    {
        auto* b = static_cast<T*>(CreateBehaviour(qkNameHash(className), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(b, nullptr);
        node->AddBehaviour(b);
        made.push_back(b);
        return b;
    }

    tarsktech::overlay::BehaviourOverlaySet* MakeSet(CFWorldNode** nodeOut = nullptr)
    {
        CFWorldNode* n = Node(nullptr);
        if (nodeOut)
            *nodeOut = n;
        return Make<tarsktech::overlay::BehaviourOverlaySet>("tarsktech::overlay::BehaviourOverlaySet", n);
    }

    // An overlay of the class on a new node below parent, joined to the set above it, sized and updated.
    template <class T>
    T* Overlay(const char* className, CFWorldNode* parent, float w = 100.0f, float h = 50.0f)
    {
        CFWorldNode* n = Node(parent);
        T* o = Make<T>(className, n);
        o->width = w, o->height = h;
        o->pivotX = o->pivotY = 0.5f;
        o->AttachToOverlaySet(parent, 0);
        o->ResetValuesFromNode();
        return o;
    }

    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
    float savedStep = ActionListFrameStep();
};
