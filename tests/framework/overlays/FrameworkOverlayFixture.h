// The overlay fixture (null display, node pools, overlay classes) with framework data rows and the
// framework's event channels, for the framework's overlay behaviours.
#pragma once

#include <cstring>

#include "behaviours/overlay/OverlayFixture.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"

class FrameworkOverlayFixture : public OverlayFixture
{
  protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        CreateFrameworkEventChannels();
    }
    void TearDown() override
    {
        OverlayFixture::TearDown();
        DestroyFrameworkEventChannels();
    }

    // A behaviour made directly (not through the class table) on the node; the fixture deletes it.
    template <class T> T* Add(CFWorldNode* node)
    {
        T* b = new T(node);
        EXPECT_NE(b, nullptr);
        node->AddBehaviour(b);
        made.push_back(b);
        return b;
    }

    // A defaulted instance of a framework data type; the caller holds the one reference.
    static CFEntityClass* MakeData(const char* typeName)
    {
        const int row = FindFrameworkTypeRow(qkNameHash(typeName));
        EXPECT_GE(row, 0) << typeName;
        if (row < 0)
            return nullptr;
        const TypeTableRecord& r = FrameworkTypeTable()[row];
        CFEntityClass* e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        if (e)
            e->SetDefaults(nullptr);
        return e;
    }
    // The node takes the data (one more reference); the fixture's reference is dropped.
    static void GiveData(CFWorldNode* node, CFEntityClass* data)
    {
        node->SetEntityClass(data);
        data->Release();
    }
    template <class T> static void Set(CFEntityClass* data, uint32_t hash, T value)
    {
        void* at = FrameworkDataParam(data, hash);
        ASSERT_NE(at, nullptr) << std::hex << hash;
        std::memcpy(at, &value, sizeof value);
    }
    // Bound as the world binds a reference: the node's full handle (the framework's packed form keeps
    // only 8 bits of the serial, which goes stale once a test run has made 256 nodes).
    static void SetNode(CFEntityClass* data, uint32_t hash, CFWorldNode* node)
    {
        auto* at = static_cast<NodeReference*>(FrameworkDataParam(data, hash));
        ASSERT_NE(at, nullptr);
        SetNodeReference(at, node);
        at->handle = uint32_t(node->page) | uint32_t(node->slot) << 8 | uint32_t(node->serial) << 16;
    }
    // The alpha as a colour byte (0..127).
    static int Alpha(const tarsktech::overlay::BehaviourOverlay* o)
    {
        return int(tarsktech::overlay::OverlayColourByte(o->values[tarsktech::overlay::OVERLAY_ALPHA].value));
    }
};
