// Overlay class records as contentc writes them (the engine's rows, with their reference data), read back by
// the engine and applied to the overlay behaviours by key: every field arrives where the behaviour keeps it,
// and a record of a changed layout is skipped so that the defaults stand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ClassParams.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "behaviours/ReflectionPlaneClass.h"
#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/StringOverlayVariants.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamServices.h"
#include "registry/ReflectionDataHandlers.h"
#include "scripting/lua/ScriptObjectParam.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"
#include "support/LoadedPackage.h"
#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/ParamValueOps.h"
#include "world/TokenStream.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"
#include "writers/PackageBuilder.h"
#include "writers/RefDataImage.h"
#include "writers/TokenWriter.h"

using namespace tarsktech::overlay;

namespace
{
class OverlayClassRecords : public ::testing::Test
{
  protected:
    // Registers the engine's services, hooks and types fresh for each test, in a set order. The
    // type registry is cleared before the engine type table is registered, so the table is what
    // the registry holds when Compile runs. Param services are reset before the installs, so only
    // these installs are in place.
    void SetUp() override
    {
        qkClearResources();
        InstallReflectionDataHandlers();
        // Values as the game reads them: action lists, scripts, and what an instance owns freed with it.
        ResetParamServices();
        BehavioursInstallParamServices();
        InstallScriptObjectParam();
        WorldInstallParamValueOps();
        ClearTypeRegistry();
        WorldInstallEntityClassHooks();
        uint32_t count = 0;
        // EngineTypeTable fills count with its row count, and RegisterTypeTable takes that many
        // rows together with the engine's params.
        TypeTableRecord* table = EngineTypeTable(&count);
        RegisterTypeTable(count, table, EngineTypeParams());
    }
    // Undoes SetUp and releases everything Compile loaded, so that no record, type row or service
    // carries over into the next test.
    void TearDown() override
    {
        // The reference-data records own their entries' memory once processed: release them with the packages.
        // A later package's slot may name an earlier one's record: each is released once.
        std::set<QkResourceRecord*> records;
        // A package that failed to load, or that has no slot array, is skipped by the guards
        // rather than read.
        for (const auto& loaded : packages)
            for (uint32_t i = 0; loaded->package && loaded->package->slots && i < loaded->package->entryCount; ++i)
                if (QkResourceRecord* r = loaded->package->slots[i])
                    records.insert(r);
        for (QkResourceRecord* r : records)
        {
            // Both the record and its image are released for each distinct record collected above.
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
        // The LoadedPackage objects are dropped only after the records their slots pointed to have
        // been released.
        packages.clear();
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        // The engine type rows are global and outlive the test. Zeroing their reference keys and
        // hashes keeps whatever a test's package load left in them from reaching the next test.
        for (uint32_t row = 0; row < kEngineTypeCount; ++row)
            EngineTypeTable()[row].refKey = EngineTypeTable()[row].refDataHash = 0;
        ResetReflectionDataHandlers();
        ResetParamServices();
        qkClearResources();
    }

    // The node's class from a one-node source, its reference data loaded under the layout given (0: the
    // class's own), and the record read back in the form given.
    CFEntityClass* Compile(const std::string& settings, bool text, uint32_t layout = 0)
    {
        WorldSource world;
        SourceError error;
        // Indentation nests the node under the dummy, which is why it is found as the first child
        // of the sector's first node rather than as a node of the sector.
        const std::string source = "sector World\n  dummy d\n    node plainnode n " + settings + "\n";
        // EXPECT rather than ASSERT, because the function returns a pointer: a parse failure is
        // reported, and the emptiness check below then returns nullptr.
        EXPECT_TRUE(ReadWorldSource("o.world", source, &world, &error)) << error.Text();
        if (world.sectors.empty() || world.sectors[0].nodes.empty() ||
            world.sectors[0].nodes[0]->children.empty())
            return nullptr;
        const WorldSourceNode& node = *world.sectors[0].nodes[0]->children[0];
        // For example, the changed-layout test passes 0xffdba846. Both the reference data's name
        // and the record's layout then carry that value instead of node.layout.
        const uint32_t stored = layout ? layout : node.layout;
        const char* cls = node.entityClass.c_str();
        // A one-entry package of type REFD, keyed by the hash of the reference-data name for this
        // class and layout, holding an image built from the class's params.
        auto package = LoadPackageFromBytes(PackageBuilder(16)
                                                .Add(qkNameHash(RefDataName(cls, stored).c_str()), "REFD",
                                                     RefDataImage(cls, RefDataParamsOf(cls)))
                                                .Build(),
                                            "refs.pc");
        EXPECT_EQ(package->status, QK_PAK_OK);
        // The package is processed before the class record is written and read back, so its
        // reference data is loaded by the time ReadEntityClass runs.
        qkProcessPackage(package->package, "PAKLOADED");
        // Kept in the fixture so that TearDown can release the records of every package loaded
        // during the test.
        packages.push_back(std::move(package));
        // As the world compiler writes a node's class: an own instance, the values given, else the defaults.
        TokenWriter w(text ? TokenWriter::Text : TokenWriter::Binary);
        const std::vector<const FrameworkParamRow*> rows = ClassParamRows(node.entityClass);
        // The header's token count and the block written next both come from the same rows and
        // params, so the count matches what WriteParamBlock emits.
        w.EntityClassRecord(cls, 1, node.runtimeClassHash, stored, ParamBlockTokens(rows, node.params));
        WriteParamBlock(w, rows, node.params);
        // Held in the fixture rather than a local, so the buffer the stream reads from lives as
        // long as the test.
        bytes = w.Bytes();
        // Text streams take no flags; binary ones take TOKEN_BINARY. TOKEN_COMPACT_LAYOUT is added
        // below in both forms.
        TokenStream s(nullptr, bytes.data(), bytes.size(), text ? 0 : TOKEN_BINARY);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // The class returned here is released by each test through Release once its checks are
        // done.
        CFEntityClass* read = ReadEntityClass(&s, nullptr, true, false, nullptr);
        // A non-null class does not prove the whole record was consumed, so the stream's own
        // failure state is checked as well.
        EXPECT_FALSE(s.Failed());
        return read;
    }

    // Every package loaded by Compile in the current test, released in TearDown.
    std::vector<std::unique_ptr<LoadedPackage>> packages;
    // The bytes of the most recent record written by Compile.
    std::vector<uint8_t> bytes;
};

// Builds a behaviour of type T with a null owner, applies the class's parameters to it and hands
// it to the check. T must be constructible from nullptr and offer ApplyParameters(CFEntityClass*,
// …).
template <class T> void ApplyAndCheck(CFEntityClass* data, const std::function<void(T&)>& check)
{
    T overlay(nullptr);
    overlay.ApplyParameters(data, nullptr);
    check(overlay);
}

// Reads the current value of one of the overlay's value slots, such as OVERLAY_RED.
float Value(BehaviourOverlay& o, int32_t which)
{
    return o.values[which].value;
}
} // namespace

TEST_F(OverlayClassRecords, EveryOverlayFieldRoundTrips)
{
    // Each case carries a name for the trace, the node settings in source form, and a check that
    // applies the read class to the matching behaviour.
    const struct
    {
        const char* what;
        const char* settings;
        std::function<void(CFEntityClass*)> check;
    } cases[] = {
        {"overlay",
         "class=WorldNodeOverlay renderStateClass=OverlayRenderStateBlock drawOrder=-5 clipMode=2 anchored=1 "
         "anchor=7 space=2 width=320 height=48 pivotX=0.25 pivotY=0.75 m_colour=0x7F402010 inheritRed=1 "
         "inheritAlpha=1 positionRelative=1 clipToAncestor=1",
         [](CFEntityClass* c)
         {
             // Worked colour for m_colour=0x7F402010: the low byte 0x10 (16) gives red 16/127,
             // 0x40 (64) gives blue 64/127, and the top byte 0x7F gives alpha 127/127 = 1. space=2
             // arrives as OVERLAY_SPACE_WORLD_FACING, and drawOrder arrives as renderLayer. The
             // four inherit switches combine into one mask.
             ApplyAndCheck<BehaviourOverlay>(
                 c,
                 [](BehaviourOverlay& o)
                 {
                     ASSERT_NE(o.renderStates, nullptr);
                     EXPECT_EQ(o.renderStates->classHash, qkNameHash("OverlayRenderStateBlock"));
                     EXPECT_EQ(o.renderLayer, -5);
                     EXPECT_EQ(o.clipMode, 2);
                     EXPECT_EQ(o.anchored, 1u);
                     EXPECT_EQ(o.anchor, 7u);
                     EXPECT_EQ(o.space, uint32_t(OVERLAY_SPACE_WORLD_FACING));
                     EXPECT_EQ(o.width, 320.0f);
                     EXPECT_EQ(o.height, 48.0f);
                     EXPECT_EQ(o.pivotX, 0.25f);
                     EXPECT_EQ(o.pivotY, 0.75f);
                     EXPECT_FLOAT_EQ(Value(o, OVERLAY_RED), 16.0f / 127.0f);
                     EXPECT_FLOAT_EQ(Value(o, OVERLAY_BLUE), 64.0f / 127.0f);
                     EXPECT_FLOAT_EQ(Value(o, OVERLAY_ALPHA), 1.0f);
                     EXPECT_EQ(o.inheritFlags, uint32_t(OVERLAY_INHERIT_RED | OVERLAY_INHERIT_ALPHA |
                                                        OVERLAY_INHERIT_POSITION | OVERLAY_INHERIT_CLIP));
                 });
         }},
        {"texture",
         "class=WorldNodeTextureOverlay width=64 m_texture=light material=glow packageMode=2 blendMode=3 "
         "uLeft=0.25 uRight=0.75 vTop=0.125 vBottom=0.875",
         [](CFEntityClass* c)
         {
             // The texture and material names arrive as name hashes. packageMode lands in
             // texturePackage, and uLeft, uRight, vTop and vBottom land in u0, u1, v0 and v1.
             ApplyAndCheck<BehaviourTextureOverlay>(c,
                                                    [](BehaviourTextureOverlay& o)
                                                    {
                                                        EXPECT_EQ(o.width, 64.0f);
                                                        EXPECT_EQ(o.textureHash, qkNameHash("light"));
                                                        EXPECT_EQ(o.materialHash, qkNameHash("glow"));
                                                        EXPECT_EQ(o.texturePackage, 2u);
                                                        EXPECT_EQ(o.blendMode, 3u);
                                                        EXPECT_EQ(o.u0, 0.25f);
                                                        EXPECT_EQ(o.u1, 0.75f);
                                                        EXPECT_EQ(o.v0, 0.125f);
                                                        EXPECT_EQ(o.v1, 0.875f);
                                                    });
         }},
        {"video", "class=VideoTextureOverlay m_texture=screen videoName=movies/intro",
         [](CFEntityClass* c)
         {
             // Both the texture name and the video path arrive as name hashes.
             ApplyAndCheck<BehaviourVideoTextureOverlay>(c,
                                                         [](BehaviourVideoTextureOverlay& o)
                                                         {
                                                             EXPECT_EQ(o.textureHash, qkNameHash("screen"));
                                                             EXPECT_EQ(o.videoHash,
                                                                       qkNameHash("movies/intro"));
                                                         });
         }},
        {"pie chart", "class=PieChartOverlay uRight=0.5 startAngle=30 endAngle=200",
         [](CFEntityClass* c)
         {
             // uRight reaches u1 here just as it does for the plain texture overlay, alongside the
             // chart's own angles.
             ApplyAndCheck<BehaviourPieChartOverlay>(c,
                                                     [](BehaviourPieChartOverlay& o)
                                                     {
                                                         EXPECT_EQ(o.u1,
                                                                   0.5f); // a texture overlay's class now
                                                         EXPECT_EQ(o.startAngle, 30.0f);
                                                         EXPECT_EQ(o.endAngle, 200.0f);
                                                     });
         }},
        {"texture box",
         "class=WorldNodeTextureBoxOverlay m_texture=box packageMode=3 blendMode=1 border=7 "
         "textureBorder=0.25",
         [](CFEntityClass* c)
         {
             // border stays in pixels as a float, while textureBorder lands in borderFraction.
             ApplyAndCheck<BehaviourTextureBoxOverlay>(c,
                                                       [](BehaviourTextureBoxOverlay& o)
                                                       {
                                                           EXPECT_EQ(o.textureHash, qkNameHash("box"));
                                                           EXPECT_EQ(o.texturePackage, 3u);
                                                           EXPECT_EQ(o.blendMode, 1u);
                                                           EXPECT_EQ(o.border, 7.0f);
                                                           EXPECT_EQ(o.borderFraction, 0.25f);
                                                       });
         }},
        {"string",
         "class=WorldNodeStringOverlay secondColour=0x7F030201 flags=0x1C0D lineSpacing=1.5 charSpacing=2 "
         "alignH=2 alignV=1 blendMode=3 capacity=40 layout0=1 layout1=2 layout2=3 m_font=dejavu "
         "fontPackageMode=4 "
         "stringTable=tbl tablePackageMode=5 stringKey=hello effectAmount=0.5 drawMask=3",
         [](CFEntityClass* c)
         {
             // Checks are made by source name versus field name: charSpacing becomes
             // letterSpacing, layout0, layout1 and layout2 become shadowOffset, glyphScaleX and
             // glyphScaleY, effectAmount becomes effectScale, and drawMask becomes passMask. The
             // package modes land in fontPackage and tablePackage.
             ApplyAndCheck<BehaviourStringOverlay>(c,
                                                   [](BehaviourStringOverlay& o)
                                                   {
                                                       // From secondColour=0x7F030201: the low byte 0x01 is
                                                       // checked in shadowColour[0], 0x03 in
                                                       // shadowColour[2], and the top byte 0x7F in
                                                       // outlineColour[3].
                                                       EXPECT_EQ(o.shadowColour[0], 1);
                                                       EXPECT_EQ(o.shadowColour[2], 3);
                                                       EXPECT_EQ(o.outlineColour[3], 127);
                                                       // The text id asks for resolving and layout.
                                                       EXPECT_EQ(o.flags, 0x1C0Du);
                                                       EXPECT_EQ(o.lineSpacing, 1.5f);
                                                       EXPECT_EQ(o.letterSpacing, 2.0f);
                                                       EXPECT_EQ(o.hAlign, 2u);
                                                       EXPECT_EQ(o.vAlign, 1u);
                                                       EXPECT_EQ(o.blendMode, 3);
                                                       EXPECT_EQ(o.capacity, 40);
                                                       EXPECT_EQ(o.shadowOffset, 1.0f);
                                                       EXPECT_EQ(o.glyphScaleX, 2.0f);
                                                       EXPECT_EQ(o.glyphScaleY, 3.0f);
                                                       EXPECT_EQ(o.fontHash, qkNameHash("dejavu"));
                                                       EXPECT_EQ(o.fontPackage, 4);
                                                       EXPECT_EQ(o.tableHash, qkNameHash("tbl"));
                                                       EXPECT_EQ(o.tablePackage, 5);
                                                       EXPECT_EQ(o.textId, qkNameHash("hello"));
                                                       EXPECT_EQ(o.effectScale, 0.5f);
                                                       EXPECT_EQ(o.passMask, 3u);
                                                   });
         }},
        {"circular string", "class=CircularStringOverlay lineSpacing=3 turnsPerSecond=0.5 angle=180",
         [](CFEntityClass* c)
         {
             ApplyAndCheck<BehaviourCircularStringOverlay>(c,
                                                           [](BehaviourCircularStringOverlay& o)
                                                           {
                                                               // turnsPerSecond arrives as speed and angle as arc,
                                                               // next to the lineSpacing inherited from the string
                                                               // overlay.
                                                               EXPECT_EQ(o.lineSpacing, 3.0f);
                                                               EXPECT_EQ(o.speed, 0.5f);
                                                               EXPECT_EQ(o.arc, 180.0f);
                                                           });
         }},
        {"scrolling string", "class=ScrollingStringOverlay speedX=10 speedY=-5 fadeWidth=8",
         [](CFEntityClass* c)
         {
             ApplyAndCheck<BehaviourScrollingStringOverlay>(c,
                                                            [](BehaviourScrollingStringOverlay& o)
                                                            {
                                                                // speedX and speedY arrive as horizontalSpeed and
                                                                // verticalSpeed, with the sign of -5 kept.
                                                                EXPECT_EQ(o.horizontalSpeed, 10.0f);
                                                                EXPECT_EQ(o.verticalSpeed, -5.0f);
                                                                EXPECT_EQ(o.fadeWidth, 8.0f);
                                                            });
         }},
        {"mesh",
         "class=WorldNodeMeshOverlay fieldOfView=60 cameraDistance=300 meshKind=1 lightsEnabled=1 "
         "lightRigId=0x44 "
         "packageMode=2",
         [](CFEntityClass* c)
         {
             ApplyAndCheck<BehaviourMeshOverlay>(c,
                                                 [](BehaviourMeshOverlay& o)
                                                 {
                                                     // packageMode arrives as packageKey. lightRigId,
                                                     // given in hex as 0x44, is compared as that integer.
                                                     EXPECT_EQ(o.fieldOfView, 60.0f);
                                                     EXPECT_EQ(o.cameraDistance, 300.0f);
                                                     EXPECT_EQ(o.meshKind, 1);
                                                     EXPECT_EQ(o.lightsEnabled, 1u);
                                                     EXPECT_EQ(o.lightRigId, 0x44);
                                                     EXPECT_EQ(o.packageKey, 2u);
                                                 });
         }},
    };
    // Every case runs in the binary form first and then in the text form. Each compile yields a
    // fresh class that is released after its check.
    for (bool text : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (text ? " (text)" : " (binary)"));
            CFEntityClass* read = Compile(c.settings, text);
            ASSERT_NE(read, nullptr);
            c.check(read);
            read->Release();
        }
}

// A record stored under the class's former layout is read (its reference data is there) but never applied.
TEST_F(OverlayClassRecords, ValuesOfAChangedLayoutAreSkippedAndTheDefaultsStand)
{
    // The layout argument overrides the class's own, so both the reference data and the record are
    // stored under 0xffdba846.
    CFEntityClass* read =
        Compile("class=CircularStringOverlay turnsPerSecond=0.5 angle=180", false, 0xffdba846u);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->layoutHash, 0xffdba846u);
    // The source asked for 0.5 and 180, so speed 0 and arc 360 show that none of the record's
    // values were applied.
    ApplyAndCheck<BehaviourCircularStringOverlay>(read,
                                                  [](BehaviourCircularStringOverlay& o)
                                                  {
                                                      EXPECT_EQ(o.speed, 0.0f);
                                                      EXPECT_EQ(o.arc, 360.0f);
                                                  });
    read->Release();
}

// The same compile path serves a class the engine reads by key outside the overlays: an environment map's.
TEST_F(OverlayClassRecords, AnEnvironmentMapClassRoundTrips)
{
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text ? "text" : "binary");
        // m_clearColour2 sets only the third of the clear colours. The others are checked below to
        // keep their defaults.
        CFEntityClass* read = Compile(
            "class=DynamicEnvironmentMap m_formatOne=1 m_clearsDepth=1 m_size=256 m_bits=16 m_targetByte=24 "
            "m_facesPerUpdate=2 m_faceMask=0x15 m_clearColour2=0x7F402010 "
            "m_clearDepth=0.5 m_drawMode=1 m_offscreenValue=-3 m_nearClip=0.25 "
            "m_farClip=50",
            text);
        ASSERT_NE(read, nullptr);
        CFBehaviourDynamicEnvironmentMap map(nullptr);
        map.ApplyParameters(read, nullptr);
        const EnvironmentMapSettings& s = map.settings;
        // The two switches, m_formatOne and m_clearsDepth, combine into flags 0x12.
        EXPECT_EQ(s.flags, 0x12u);
        EXPECT_EQ(s.size, 256u);
        EXPECT_EQ(s.bits, 16u);
        EXPECT_EQ(s.targetByte, 24u);
        EXPECT_EQ(s.facesPerUpdate, 2u);
        EXPECT_EQ(s.faceMask, 0x15u);
        // 0x7F402010 is laid into the colour bytes lowest byte first: 0x10, 0x20, 0x40, 0x7F.
        const uint8_t colour[4] = {0x10, 0x20, 0x40, 0x7F};
        EXPECT_EQ(std::memcmp(s.clearColour[2], colour, 4), 0);
        EXPECT_EQ(s.clearColour[1][3], 0u) << "an unset colour keeps the default";
        EXPECT_EQ(s.clearDepth, 0.5f);
        EXPECT_EQ(s.drawMode, 1u);
        EXPECT_EQ(s.offscreenValue, -3);
        EXPECT_EQ(s.nearClip, 0.25f);
        EXPECT_EQ(s.farClip, 50.0f);
        read->Release();
        // Defaults from the engine's row where the source gives nothing.
        read = Compile("class=DynamicEnvironmentMap", text);
        ASSERT_NE(read, nullptr);
        CFBehaviourDynamicEnvironmentMap plain(nullptr);
        // Seeded with 1 so that reading 128 afterwards shows ApplyParameters wrote the row's
        // default, rather than the field keeping a value it already held.
        plain.settings.size = 1;
        plain.ApplyParameters(read, nullptr);
        EXPECT_EQ(plain.settings.size, 128u);
        EXPECT_EQ(plain.settings.facesPerUpdate, 1u);
        EXPECT_EQ(plain.settings.faceMask, 0x3Fu);
        EXPECT_EQ(plain.settings.farClip, 1000.0f);
        read->Release();
    }
}

// Reflection plane classes: every field of the plane's layout and the cross-generation child's own.
TEST_F(OverlayClassRecords, ReflectionPlaneClassesRoundTripEveryField)
{
    // Settings shared by both plane classes. Only some pass indices (0 and 5 for blends, 1 and 5
    // for colours, 2 and 4 for states) are given, so the others show their defaults.
    const std::string plane =
        "m_groupKeyA=0x11 m_groupKeyB=0x22 m_fittedToProps=1 m_render2=1 m_surfaceMeshPlane=1 "
        "m_secondStencilByte=1 m_twoSided=1 "
        "m_blurred=1 m_nineTap=1 m_distanceCulling=1 m_bothSides=1 m_unitQuad=1 m_meshShowsBlurred=1 "
        "m_collectPropsUnder=1 m_layer=3 "
        "m_intensityPct=40 m_secondPct=50 m_tintPct=60 m_sortValue=-7 m_passMask=0x2d m_passBlend0=1 "
        "m_passBlend5=2 m_passColour1=0x01020304 m_passColour5=0x05060708 m_passStates2=PropRenderStateBlock "
        "m_passStates4=OverlayRenderStateBlock m_stencilPair0=4 m_stencilPair1=5 m_secondStencilPair0=6 "
        "m_secondStencilPair1=7 m_planeStencil0=8 m_planeStencil1=9 m_tintColourA=0x11223344 "
        "m_tintColourB=0x55667788 m_entityColour=0x10203040 m_secondColour=0x50607080 m_texture=water "
        "m_secondTexture=ripples m_surfaceMesh=pond m_textureFraction0=10 m_textureFraction1=90 "
        "m_textureFraction2=20 m_textureFraction3=80 m_propRadiusOffset=5 m_clearColour=0x7f000010 "
        "m_aspect=1.5 "
        "m_target=lookout";
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text ? "text" : "binary");
        CFEntityClass* read =
            Compile("class=CrossGenReflectionPlane " + plane +
                        " m_switch=1 m_blendMode=2 m_alpha=200 m_alphaOption=3 m_colour=0x0a0b0c0d "
                        "m_colourWriteMask=0xe",
                    text);
        ASSERT_NE(read, nullptr);
        ReflectionPlaneClass c;
        // ReadReflectionPlaneClass fills the struct from the read class and reports success as a
        // bool.
        ASSERT_TRUE(ReadReflectionPlaneClass(read, c));
        EXPECT_EQ(c.groupKeyA, 0x11u);
        EXPECT_EQ(c.groupKeyB, 0x22u);
        // The boolean switches in the source are packed into these three masks rather than kept as
        // separate fields.
        EXPECT_EQ(c.planeFlags, 0x28au);
        EXPECT_EQ(c.groupFlags, 0xa80u);
        EXPECT_EQ(c.options, 0x1fu);
        EXPECT_EQ(c.layer, 3u);
        EXPECT_EQ(c.intensityPct, 40u);
        EXPECT_EQ(c.secondPct, 50u);
        EXPECT_EQ(c.tintPct, 60u);
        EXPECT_EQ(c.sortValue, -7);
        EXPECT_EQ(c.passMask, 0x2du);
        const uint8_t blends[6] = {1, 0, 0, 0, 0, 2};
        // Pass colours that are not given keep 0x7F7F7F7F, and pass states that are not given stay
        // 0.
        const uint32_t colours[6] = {0x7F7F7F7Fu, 0x01020304u, 0x7F7F7F7Fu,
                                     0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x05060708u};
        const uint32_t states[6] = {
            0, 0, qkNameHash("PropRenderStateBlock"), 0, qkNameHash("OverlayRenderStateBlock"), 0};
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_EQ(c.passBlend[k], blends[k]) << k;
            EXPECT_EQ(c.passColour[k], colours[k]) << k;
            EXPECT_EQ(c.passStates[k], states[k]) << k;
        }
        EXPECT_EQ(c.stencilPair[0], 4u);
        EXPECT_EQ(c.stencilPair[1], 5u);
        EXPECT_EQ(c.secondStencilPair[0], 6u);
        EXPECT_EQ(c.secondStencilPair[1], 7u);
        EXPECT_EQ(c.planeStencil[0], 8u);
        EXPECT_EQ(c.planeStencil[1], 9u);
        EXPECT_EQ(c.tintColourA, 0x11223344u);
        EXPECT_EQ(c.tintColourB, 0x55667788u);
        EXPECT_EQ(c.entityColour, 0x10203040u);
        EXPECT_EQ(c.secondColour, 0x50607080u);
        EXPECT_EQ(c.texture, qkNameHash("water"));
        EXPECT_EQ(c.secondTexture, qkNameHash("ripples"));
        EXPECT_EQ(c.surfaceMesh, qkNameHash("pond"));
        // Texture fractions keep the percentages as given, 10 staying 10.0 here, while a plane
        // taking its class values scales them, as the last test shows.
        EXPECT_EQ(c.textureFractions[0], 10.0f);
        EXPECT_EQ(c.textureFractions[1], 90.0f);
        EXPECT_EQ(c.textureFractions[2], 20.0f);
        EXPECT_EQ(c.textureFractions[3], 80.0f);
        EXPECT_EQ(c.propRadiusOffset, 5.0f);
        EXPECT_EQ(c.clearColour, 0x7f000010u);
        EXPECT_EQ(c.aspect, 1.5f);
        EXPECT_EQ(c.target.nameHash, qkNameHash("lookout"));
        EXPECT_EQ(c.crossGenSwitch, 1u);
        EXPECT_EQ(c.blendMode, 2u);
        EXPECT_EQ(c.alpha, 200u);
        EXPECT_EQ(c.alphaOption, 3u);
        EXPECT_EQ(c.colour, 0x0a0b0c0du);
        EXPECT_EQ(c.colourWriteMask, 0xeu);
        read->Release();

        // A plain plane's class: the defaults of the rows where the source gives nothing.
        read = Compile("class=ReflectionPlane m_groupKeyA=5", text);
        ASSERT_NE(read, nullptr);
        ReflectionPlaneClass d;
        // Each of these fields is zeroed first, so that the values checked after the read can only
        // come from the rows' defaults.
        d.passMask = 0;
        d.aspect = 0.0f;
        d.stencilPair[0] = 0;
        d.textureFractions[1] = 0.0f;
        d.passColour[3] = 0;
        ASSERT_TRUE(ReadReflectionPlaneClass(read, d));
        EXPECT_EQ(d.groupKeyA, 5u);
        EXPECT_EQ(d.passMask, 0x3u);
        EXPECT_EQ(d.aspect, 1.0f);
        EXPECT_EQ(d.stencilPair[0], 1u);
        EXPECT_EQ(d.textureFractions[1], 100.0f);
        EXPECT_EQ(d.passColour[3], 0x7F7F7F7Fu);
        read->Release();
    }
}

// A plane takes what its passes and its group keep from a plane class, and nothing from another class.
TEST_F(OverlayClassRecords, APlaneTakesItsClassValues)
{
    CFEntityClass* read = Compile("class=CrossGenReflectionPlane m_fittedToProps=1 m_render2=1 m_twoSided=1 "
                                  "m_blurred=1 m_nineTap=1 m_bothSides=1 m_unitQuad=1 m_layer=4 m_intensityPct=40 "
                                  "m_tintPct=25 m_sortValue=3 m_passMask=0x2d m_passBlend2=1 m_passColour2=0x01020304 "
                                  "m_planeStencil1=9 m_tintColourB=0x55667788 m_textureFraction1=50 m_switch=1 "
                                  "m_blendMode=2 m_target=lookout",
                                  false);
    ASSERT_NE(read, nullptr);
    CFBehaviourReflectionPlane plane(nullptr);
    // Copies the plane class's values onto the behaviour's own fields, which are named
    // differently. m_planeStencil1 lands in stencilBytes[1], m_tintColourB in tintColours[1], and
    // m_switch in the REFLECTION_CROSS_GEN_SWITCH bit of planeFlags.
    plane.TakeClassValues(read);
    EXPECT_EQ(plane.memberFlags, 0x8Au);
    EXPECT_TRUE(plane.blurred);
    EXPECT_TRUE(plane.nineTap);
    EXPECT_TRUE(plane.drawsBothSides);
    EXPECT_TRUE(plane.unitQuad);
    // m_meshShowsBlurred is not in this source, so the flag stays clear.
    EXPECT_FALSE(plane.meshShowsBlurred);
    EXPECT_EQ(plane.layerNumber, 4u);
    EXPECT_EQ(plane.intensityPercentage, 40u);
    EXPECT_EQ(plane.tintPercentage, 25u);
    EXPECT_EQ(plane.sortValue, 3);
    EXPECT_EQ(plane.passMask, 0x2du);
    EXPECT_EQ(plane.passBlend[2], 1u);
    EXPECT_EQ(plane.passColour[2], 0x01020304u);
    // Pass 0's colour and stencilPair[0] are not in the source, and they carry the rows' defaults,
    // 0x7F7F7F7F and 1.
    EXPECT_EQ(plane.passColour[0], 0x7F7F7F7Fu);
    EXPECT_EQ(plane.stencilPair[0], 1u);
    EXPECT_EQ(plane.stencilBytes[1], 9u);
    EXPECT_EQ(plane.tintColours[1], 0x55667788u);
    // m_textureFraction1=50 arrives as 0.5: the plane keeps a fraction where the class holds a
    // percentage.
    EXPECT_FLOAT_EQ(plane.textureFractions[1], 0.5f);
    EXPECT_EQ(plane.target.nameHash, qkNameHash("lookout"));
    EXPECT_EQ(plane.blendMode, 2u);
    EXPECT_TRUE(plane.planeFlags & REFLECTION_CROSS_GEN_SWITCH);
    read->Release();

    read = Compile("class=DynamicEnvironmentMap m_size=64", false);
    ASSERT_NE(read, nullptr);
    CFBehaviourReflectionPlane other(nullptr);
    // Seeded with 0x10, so that an unchanged value after TakeClassValues shows an environment
    // map's class was not taken as a plane's.
    other.passMask = 0x10;
    other.TakeClassValues(read);
    EXPECT_EQ(other.passMask, 0x10u) << "not a plane class";
    read->Release();
}
