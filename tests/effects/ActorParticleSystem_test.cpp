// The actor particle system: the pose table (scale, turn, fades), instances made and released, and the
// stock lit class that makes none.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ParticleTestWorld.h"
#include "effects/CFBehaviourActorParticleSystem.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFEntityClass.h"

namespace
{
// An actor resource that counts the live ones.
class CountedActor : public CFActorResource
{
  public:
    // Each construction counts one more live instance and records the flags that the particle
    // system's factory passed, so tests can check both.
    explicit CountedActor(uint32_t nameHash, uint32_t flags) : CFActorResource(RES_NO_PACKAGE, nameHash, 0, flags, 0)
    {
        ++live;
        lastFlags = flags;
    }
    ~CountedActor() override { --live; }
    // These counters are static, so they outlive each system and each test. ActorWorld::SetUp
    // resets live to zero.
    static int live;
    static uint32_t lastFlags;
};
int CountedActor::live = 0;
uint32_t CountedActor::lastFlags = 0;

// Has the signature of the createInstance hook. SetUp installs it so that every instance a system
// makes is a CountedActor.
CFActorResource* MakeCountedActor(uint32_t nameHash, uint32_t flags)
{
    return new CountedActor(nameHash, flags);
}

// Records the poses instead of drawing.
class RecordingActorSystem : public CFBehaviourActorParticleSystem
{
  public:
    using CFBehaviourActorParticleSystem::CFBehaviourActorParticleSystem;
    // Keeps a copy of each pose, then still runs the base drawing so the transform it sets can be
    // checked afterwards.
    bool DrawInstanceAt(const ActorParticlePose& pose) override
    {
        poses.push_back(pose);
        CFBehaviourActorParticleSystem::DrawInstanceAt(pose);
        return false;
    }
    std::vector<ActorParticlePose> poses;
};

class ActorWorld : public ParticleWorld
{
  protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // The hook is a static shared by all systems. It is saved here and restored in TearDown so
        // that later tests get the factory they started with.
        saved = CFBehaviourActorParticleSystem::createInstance;
        CFBehaviourActorParticleSystem::createInstance = MakeCountedActor;
        CountedActor::live = 0;
    }
    void TearDown() override
    {
        CFBehaviourActorParticleSystem::createInstance = saved;
        ParticleWorld::TearDown();
    }
    CFBehaviourActorParticleSystem::CreateInstanceFn saved = nullptr;
};

// With a resource manager the instances register, and systems of one actor share one.
class SharedActorWorld : public ActorWorld
{
  protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        // The warehouse is created before the resource manager and destroyed after it.
        ResWarehouse::Create(16, 1);
        ResourceManager::CreateWith(64, 4);
    }
    void TearDown() override
    {
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        ActorWorld::TearDown();
    }
};
} // namespace

TEST_F(ActorWorld, PoseScalesTurnsAndFades)
{
    CFBehaviourActorParticleSystem s(nullptr);
    s.params.fadeInTime = 0.5f;
    s.params.fadeOutTime = 0.25f;
    struct Case
    {
        float size, rotation, life, lifeAtBirth;
        float scale, opacity;
    };
    const Case cases[] = {
        {100.0f, 0.5f, 1.0f, 2.0f, 1.0f, 1.0f},   // size 100 draws at scale 1, no fade mid-life
        {50.0f, 0.0f, 1.9f, 2.0f, 0.5f, 0.2f},    // 0.1 s into a 0.5 s fade-in
        {200.0f, 0.0f, 0.125f, 2.0f, 2.0f, 0.5f}, // half way through the fade-out
    };
    for (const Case& c : cases)
    {
        ParticleRecord p{};
        p.position = {1, 2, 3, 1};
        p.size = c.size;
        p.rotation = c.rotation;
        p.life = c.life;
        p.lifeAtBirth = c.lifeAtBirth;
        // The fade times are passed as their reciprocals, which are rates per second.
        const ActorParticlePose pose = s.PoseOf(p, 1.0f / 0.5f, 1.0f / 0.25f);
        EXPECT_FLOAT_EQ(pose.scale, c.scale) << c.size;
        EXPECT_NEAR(pose.opacity, c.opacity, 1e-5f) << c.life;
        EXPECT_FLOAT_EQ(pose.rotation, c.rotation);
        EXPECT_FLOAT_EQ(pose.position.y, 2.0f);
    }
    // No fade-in time: full opacity at birth.
    s.params.fadeInTime = 0.0f;
    ParticleRecord born{};
    born.life = born.lifeAtBirth = 2.0f;
    // A rate of zero with an age of zero still yields full opacity, not zero.
    EXPECT_FLOAT_EQ(s.PoseOf(born, 0.0f, 4.0f).opacity, 1.0f);
}

TEST_F(ActorWorld, RenderSetsTheTransformOfEveryParticle)
{
    RecordingActorSystem s(Placed("actors", {0, 0, 0, 1}));
    s.params.fadeInTime = s.params.fadeOutTime = 0.0f;
    Start(s);
    s.Activate(nullptr, nullptr, nullptr);
    ASSERT_NE(s.actorInstance, nullptr);
    // The system handed the factory kActorParticleCreateFlags.
    EXPECT_EQ(CountedActor::lastFlags, kActorParticleCreateFlags);
    for (int i = 0; i < 2; ++i)
    {
        ParticleRecord* p = s.EmitParticle(true);
        p->position = {float(i), 5, 0, 1};
        p->size = 100.0f;
        p->rotation = 0.25f;
    }
    // The one instance is posed once per particle. The particles sit at x 0 and x 1, so after the
    // loop the transform holds the second one's x of 1, and size 100 gives scale 1.
    s.Render2(nullptr);
    ASSERT_EQ(s.poses.size(), 2u);
    EXPECT_FLOAT_EQ(s.instanceTransform.position.x, 1.0f) << "the last particle's transform was set";
    EXPECT_FLOAT_EQ(s.instanceTransform.scale.x, 1.0f);
    EXPECT_TRUE(s.instanceTransform.flags & TRANSFORM_CHANGED);
    s.ShutdownStage(0);
}

// Activating twice must delete the first instance, so the live count stays at 1. The system's
// destructor then deletes the second.
TEST_F(ActorWorld, ASecondActivationReleasesTheFirstInstance)
{
    {
        CFBehaviourActorParticleSystem s(nullptr);
        s.Activate(nullptr, nullptr, nullptr);
        CFActorResource* first = s.actorInstance;
        ASSERT_NE(first, nullptr);
        s.Activate(nullptr, nullptr, nullptr);
        EXPECT_NE(s.actorInstance, nullptr);
        EXPECT_EQ(CountedActor::live, 1) << "the earlier instance is gone";
    }
    EXPECT_EQ(CountedActor::live, 0) << "nothing left after destruction";
}

TEST_F(ActorWorld, StockLitClassMakesNoInstanceAndDrawsNothing)
{
    CFWorldNode* n = Placed("lit", {0, 0, 0, 1});
    // The entity class is built with placement new in memory from AllocateEntityClass, and later
    // freed through Release rather than delete.
    void* memory = AllocateEntityClass(nullptr, alignof(CFEntityClass), sizeof(CFEntityClass));
    ASSERT_NE(memory, nullptr);
    auto* ec = new (memory) CFEntityClass();
    // A node whose class carries this name hash gets no actor instance from Activate. Its
    // particles then produce no poses when rendered.
    ec->classHash = qkNameHash("ec_stock_lit_actor_particle_system");
    n->EntityClass() = ec;
    RecordingActorSystem s(n);
    Start(s);
    s.Activate(nullptr, nullptr, nullptr);
    EXPECT_EQ(s.actorInstance, nullptr);
    EXPECT_EQ(CountedActor::live, 0);
    s.EmitParticle(true);
    s.Render2(nullptr);
    EXPECT_TRUE(s.poses.empty());
    // The class is detached from the node before it is released, so the node does not keep a
    // pointer to it.
    n->EntityClass() = nullptr;
    ec->Release();
    s.ShutdownStage(0);
}

// The second system's own instance is deleted when it registers as a copy of the first's: it draws the
// first's, and the shared one lives until the last system lets go, never reading a gone system's frame.
TEST_F(SharedActorWorld, TwoSystemsOfOneActorShareOneInstance)
{
    auto first = std::make_unique<RecordingActorSystem>(Placed("first", {0, 0, 0, 1}));
    auto second = std::make_unique<RecordingActorSystem>(Placed("second", {4, 0, 0, 1}));
    for (RecordingActorSystem* s : {first.get(), second.get()})
    {
        // Both systems name the same actor. Under the resource manager the second registers as a
        // copy and ends up with the first's instance.
        s->actorParams.actor.nameHash = qkNameHash("shared_spark_actor");
        s->params.fadeInTime = s->params.fadeOutTime = 0.0f;
        Start(*s);
        s->Activate(nullptr, nullptr, nullptr);
        s->EmitParticle(true)->size = 100.0f;
    }
    ASSERT_NE(first->actorInstance, nullptr);
    EXPECT_EQ(second->actorInstance, first->actorInstance);
    EXPECT_EQ(CountedActor::live, 1);
    first->Render2(nullptr);
    second->Render2(nullptr);
    EXPECT_EQ(first->poses.size(), 1u);
    EXPECT_EQ(second->poses.size(), 1u);

    const Vec4* secondFrame = &second->instanceTransform.position;
    // The shared instance's owner points into the transform of the system activated last, here the
    // second.
    ASSERT_EQ(first->actorInstance->m_owner.position, secondFrame) << "the last activated claims it";
    // The second system is shut down before it is destroyed. After that, the instance's owner must
    // no longer point into its transform, which is freed by reset.
    second->ShutdownStage(0);
    second.reset();
    EXPECT_EQ(CountedActor::live, 1) << "the first system still holds it";
    EXPECT_NE(first->actorInstance->m_owner.position, secondFrame);
    first->Render2(nullptr);
    // The first system still renders through the shared instance once the second is gone.
    EXPECT_EQ(first->poses.size(), 2u);
    first->ShutdownStage(0);
    first.reset();
    EXPECT_EQ(CountedActor::live, 0);
}
