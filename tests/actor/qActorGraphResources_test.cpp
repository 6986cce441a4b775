// Anim-graph, facial-animation and user-property images: checked offsets, bind and unbind callbacks in
// order, empty link lists, refused images, and the type 22/24/26 handlers through a package.
#include "ActorTestModel.h"
#include "actor/qActorGraphResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Each callback stores its item as an offset from g_base rather than as an address, so the
// expectations can name image offsets. g_base must point at the image being fixed up before any
// callback fires.
std::vector<uint32_t> g_bound, g_unbound;
uint8_t* g_base = nullptr;

void Bind(uint8_t* item, uint8_t*, uint32_t)
{
    g_bound.push_back(uint32_t(uintptr_t(item) - uintptr_t(g_base)));
}
void Unbind(uint8_t* item, uint8_t*, uint32_t)
{
    g_unbound.push_back(uint32_t(uintptr_t(item) - uintptr_t(g_base)));
}

// Put and Get copy through memcpy because several fields sit at offsets that are not multiples of
// four, such as 170 + 8 and 230 + 12, where a direct uint32_t access would be misaligned.
struct Image
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
    void Put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    uint32_t Get(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

// A graph with a header, one 20-byte entry (item 400, a list of two items 404, 408), one 16-byte entry and
// two node records: the first with item 412 and one link (item 416), the second with no links and a stale
// links offset.
Image Graph()
{
    Image g;
    // The header offset is stored at 60. The loop fills the header's words at 124, 128, 132 and
    // 136, and each of them points at item 420.
    g.Put(60, 100); // header: words +24..+36
    for (uint32_t w = 24; w <= 36; w += 4)
        g.Put(100 + w, 420);
    // First table: the count 1 is at 160 and its entries start at 170. The entry holds a list
    // count of 2 at +8, its own item 400 at +12, and at +16 a list at 200 that holds items 404 and
    // 408.
    g.Put(64, 160); // {count, entries}
    g.Put(160, 1);
    g.Put(164, 170);
    g.Put(170 + 8, 2);
    g.Put(170 + 12, 400);
    g.Put(170 + 16, 200);
    g.Put(200, 404);
    g.Put(204, 408);
    g.Put(68, 220);
    g.Put(220, 1);
    g.Put(224, 230);
    g.Put(230 + 12, 424);
    // Two node records start at 260 and sit 16 bytes apart, at 260 and 276. The first record has
    // item 412 at +4, a link count of 1 at +8 and a links offset of 300 at +12.
    g.Put(52, 2);
    g.Put(56, 260);
    g.Put(260 + 4, 412);
    g.Put(260 + 8, 1);
    g.Put(260 + 12, 300);
    // Only the link's +4 word, 416, is bound. The words at +0 and +16 (428 and 432) are not in the
    // expected bound list.
    g.Put(300 + 0, 428);
    g.Put(300 + 4, 416);
    g.Put(300 + 16, 432);
    g.Put(276 + 4, 436);
    g.Put(276 + 8, 0);
    g.Put(276 + 12, 0xDEAD); // ignored: no links
    return g;
}
} // namespace

TEST(ActorGraphResources, BindAndUnbindEveryItemInOrder)
{
    Image g = Graph();
    // g_base is set before the fixup so that each Bind records an offset into this image.
    g_base = g.bytes.data();
    g_bound.clear();
    g_unbound.clear();
    qSetAnimGraphCallbacks(Bind, Unbind);
    ActorDataResource* r = qFixupAnimGraphImage(g.bytes.data(), uint32_t(g.bytes.size()), 1);
    ASSERT_NE(r, nullptr);
    // Binding follows image order: the table entry's item, then its list, then the first node's
    // item and its link, then the second node's item.
    EXPECT_EQ(g_bound, (std::vector<uint32_t>{400, 404, 408, 412, 416, 436}));
    EXPECT_EQ(g.Get(276 + 12), 0u); // no links: offset 0 whatever was stored
    // At resolves the header offset stored at 60 to base + 100, so stored offsets are relative to
    // the start of the image.
    EXPECT_EQ(r->At(g.Get(60)), g.bytes.data() + 100);
    qDeleteAnimGraph(r);
    // Deleting the graph unbinds the same items in the same order they were bound.
    EXPECT_EQ(g_unbound, g_bound);
    qSetAnimGraphCallbacks(nullptr, nullptr);
}

TEST(ActorGraphResources, EmptyGraphIsAcceptedWithoutCallbacks)
{
    // 72 bytes is just enough to cover the header words up to 68..71. Every count in it is zero,
    // so the fixup finds nothing to bind.
    std::vector<uint8_t> empty(72, 0);
    g_bound.clear();
    qSetAnimGraphCallbacks(Bind, Unbind);
    ActorDataResource* r = qFixupAnimGraphImage(empty.data(), uint32_t(empty.size()), 2);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(g_bound.empty());
    qDeleteAnimGraph(r);
    qSetAnimGraphCallbacks(nullptr, nullptr);
}

// Each case corrupts one word of a valid graph. The image must be refused, the log must contain
// the why text, and nothing may be bound, so every check has to run before the first callback.
TEST(ActorGraphResources, BadCountsListsAndLinksAreRefused)
{
    struct Case
    {
        uint32_t at, value;
        const char* why;
    } cases[] = {
        {52, 100, "node records outside"},      {56, 510, "node records outside"},
        {260 + 8, 1000, "node links outside"},  {300 + 4, 9999, "link outside"},
        {164, 508, "item entries outside"},     {170 + 8, 0x40000000, "item list outside"},
        {204, 600, "listed item outside"},      {224, 0, "second table entries outside"},
        {100 + 36, 512, "header link outside"},
    };
    qSetAnimGraphCallbacks(Bind, Unbind);
    // Case {170 + 8, 0x40000000}: the count times 4 is exactly 2^32, which wraps to 0 in 32 bits,
    // so the check must not wrap. Case {100 + 36, 512}: a link equal to the image size is already
    // outside.
    for (const Case& c : cases)
    {
        Image g = Graph();
        g.Put(c.at, c.value);
        g_bound.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(qFixupAnimGraphImage(g.bytes.data(), uint32_t(g.bytes.size()), 3), nullptr) << c.why;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_TRUE(g_bound.empty()) << c.why;
    }
    // A 40-byte image ends before the header words at 52..71 and is refused. Its log is captured
    // only to keep it out of the output.
    std::vector<uint8_t> tiny(40, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qFixupAnimGraphImage(tiny.data(), 40, 4), nullptr);
    testing::internal::GetCapturedStderr();
    qSetAnimGraphCallbacks(nullptr, nullptr);
}

TEST(ActorGraphResources, FacialAndUserPropertyImages)
{
    Image f;
    // Count 2 with the table at 100 gives entries at 100 and 112. Their +8 words, 300 and 0, both
    // lie inside the 512 bytes. Changing the second one to 600 makes the image refused.
    f.Put(56, 2);
    f.Put(60, 100);
    f.Put(100 + 8, 300);
    f.Put(112 + 8, 0);
    ActorDataResource* r = qFixupFacialAnimImage(f.bytes.data(), 512, 5);
    ASSERT_NE(r, nullptr);
    // Facial and user-property records are released with qReleaseActorDataRecord, not
    // qDeleteAnimGraph.
    qReleaseActorDataRecord(r);
    f.Put(112 + 8, 600);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qFixupFacialAnimImage(f.bytes.data(), 512, 5), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qFixupFacialAnim"), std::string::npos);

    Image u;
    u.Put(52, 0x1234);
    u.Put(56, 1);
    u.Put(60, 100);
    u.Put(104, 200);
    r = qFixupUserPropertiesImage(u.bytes.data(), 512, 6);
    ASSERT_NE(r, nullptr);
    // The fixup clears the nonzero word at 52 to zero.
    EXPECT_EQ(u.Get(52), 0u);
    qReleaseActorDataRecord(r);
    // A count of 0x20000000 entries would reach far past 512 bytes, so the image is refused and
    // the log names the function.
    u.Put(56, 0x20000000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qFixupUserPropertiesImage(u.bytes.data(), 512, 6), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qFixupUserProperties"), std::string::npos);
}

TEST(ActorGraphResources, HandlersThroughAPackage)
{
    // Installing the handlers lets the package loader route the "ANMG" item of type
    // QA_RES_ANIM_GRAPH to the anim-graph fixup.
    qActorGraphInstallHandlers();
    g_bound.clear();
    qSetAnimGraphCallbacks(Bind, Unbind);
    Image g = Graph();
    {
        ActorTestModel loaded(g.bytes, "ANMG", QA_RES_ANIM_GRAPH);
        ASSERT_NE(loaded.record, nullptr) << loaded.log;
        EXPECT_EQ(g_bound.size(), 6u);
        // g_unbound is cleared after the load, so the count checked at 177 comes only from
        // unloading when loaded leaves scope. g_base is not set for this image, so only counts are
        // compared.
        g_unbound.clear();
    }
    EXPECT_EQ(g_unbound.size(), 6u);
    qSetAnimGraphCallbacks(nullptr, nullptr);
}
