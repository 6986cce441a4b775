// Test helper: an actor image fixed up through the package reader (node table, action nodes, animation
// indices), released when the helper goes.
#pragma once

#include "actor/qActorAnimate.h"
#include "actor/qActorModel.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A two-node model image with the animations named, each over frames 0-30.
inline std::vector<uint8_t> ActorImageWithAnims(std::initializer_list<const char*> anims)
{
    ActorImageBuilder b{2};
    b.AddNode(3, "root", 0);
    for (const char* name : anims)
        b.AddAnim(name, 0, 30);
    return b.Build();
}

struct ActorTestModel
{
    std::unique_ptr<LoadedPackage> package;
    ActorModel* model = nullptr;
    std::string log;

    // Other entries of the package (tag, name hash, bytes), fixed up in the same pass (vertex formats).
    struct Extra
    {
        const char* tag;
        uint32_t hash;
        std::vector<uint8_t> bytes;
    };
    explicit ActorTestModel(std::vector<uint8_t> image, const char* tag = "ACTR", int type = QA_RES_ACTOR,
                            std::vector<Extra> extras = {})
    {
        static std::atomic<uint32_t> counter{1};
        const uint32_t hash = 0x5EED0000u + counter++;
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qActorInstallHandlers();
        PackageBuilder builder(16);
        for (Extra& e : extras)
            builder.Add(e.hash, e.tag, std::move(e.bytes));
        package = LoadPackageFromBytes(builder.Add(hash, tag, std::move(image)).Build());
        EXPECT_EQ(package->status, QK_PAK_OK);
        testing::internal::CaptureStderr();
        qkProcessPackage(package->package, "PAKLOADED");
        log = testing::internal::GetCapturedStderr();
        record = qkFindResource(hash, type, 0);
        model = qActorModelOfRecord(record);
    }
    ~ActorTestModel()
    {
        QkPackage* p = package ? package->package : nullptr;
        for (uint32_t i = 0; p && p->slots && i < p->entryCount; ++i)
            if (QkResourceRecord* r = p->slots[i])
            {
                p->slots[i] = nullptr;
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
    }
    QkResourceRecord* record = nullptr;
};

// Fixture base: one actor over a fixed-up model image, created at set-up and destroyed at tear-down.
class CreatedActorTest : public ::testing::Test
{
  protected:
    CreatedActorTest(std::vector<uint8_t> image, uint32_t count, uint32_t flags = 0, int32_t leafCapacity = 0)
        : loaded(std::move(image)), createCount(count), createFlags(flags), createLeaves(leafCapacity)
    {
    }
    void SetUp() override
    {
        ASSERT_NE(model, nullptr) << loaded.log;
        actor = qActorCreate(nullptr, model, createCount, 0, createFlags, createLeaves);
        ASSERT_NE(actor, nullptr);
    }
    void TearDown() override { qActorDestroy(actor); }

    ActorTestModel loaded;
    ActorModel* model = loaded.model;
    ActorInstance* actor = nullptr;

  private:
    uint32_t createCount, createFlags;
    int32_t createLeaves;
};
