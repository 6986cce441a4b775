// contentc's world line: the world's own class record in the header, written from the engine's row of the
// class (the values the source gives, else the row's defaults), with its reference data, so that korvo
// reads the lighting settings and runs the world lit. A prop node's lit prop class is written alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "game/KorvoProcess.h"
#include "support/LightingSettingsRecord.h"
#include "support/LitPropRecord.h"
#include "writers/TokenWriter.h"

namespace lit = tarsktech::lighting;

namespace
{
// The world line's words after class= are the row's parameter names with their values in decimal
// or hex; m_pass8slot1Layers is accepted under its m_ name and lands in passTable[8][1][1] below.
const char* const kLitWorld =
    "world class=ec_stock_World_Rendering_Options lightingOn=1 forwardMain=1 mainClearGiven=1 "
    "mainClear=0x00332211 passMask=0x130000 pass8slot0Buckets=0x5E0 pass8slot0Layers=0xFFFFFF "
    "pass8slot1Buckets=0xA60 m_pass8slot1Layers=0xFFFFFF pass10slot0Buckets=0xFE0 "
    "pass10slot0Layers=0xFFFFFF shadowBlurMaterial=0x12345678\n"
    "sector World\n"
    "  dummy d\n";

// The same settings in memory: the row's defaults and the values the source gives.
lit::WorldLightingSettings LitWorldSettings()
{
    lit::WorldLightingSettings s;
    s.shadowMapSize = 1024, s.shadowTargetOption = 1, s.shadowStreams = 1;
    s.streamBufferK = 64, s.streamRecordK = 4, s.screenShadowBuffers = 1;
    s.lightingOn = 1, s.forwardMain = 1, s.mainClearGiven = 1;
    // mainClear=0x00332211 is split low byte first: 0x11 into [0], 0x22 into [1], 0x33 into [2].
    s.mainClear[0] = 0x11, s.mainClear[1] = 0x22, s.mainClear[2] = 0x33;
    s.passMask = 0x130000;
    // Indexed as passTable[pass][slot][0 for Buckets, 1 for Layers], so pass8slot0Buckets=0x5E0
    // lands in [8][0][0].
    s.passTable[8][0][0] = 0x5E0, s.passTable[8][0][1] = 0xFFFFFF;
    s.passTable[8][1][0] = 0xA60, s.passTable[8][1][1] = 0xFFFFFF;
    s.passTable[10][0][0] = 0xFE0, s.passTable[10][0][1] = 0xFFFFFF;
    s.shadowBlurMaterialHash = 0x12345678;
    return s;
}
} // namespace

TEST(ContentcWorldClass, TheWorldLineWritesTheHeaderRecordFromTheEngineRow)
{
    WorldSource world;
    SourceError error;
    // Reading the source alone is enough to settle the world's class and layout, before anything
    // is written.
    ASSERT_TRUE(ReadWorldSource("lit.world", kLitWorld, &world, &error)) << error.Text();
    EXPECT_EQ(world.worldClass, lit::kLightingSettingsClass);
    EXPECT_EQ(world.worldLayout, lit::kLightingSettingsLayout);
    // The binary and text forms must both begin with the same header record.
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text ? "text" : "binary");
        TokenWriter want(text ? TokenWriter::Text : TokenWriter::Binary);
        // The expected header is built by hand: these three tokens, then the lighting record.
        want.Int(221).String("label").Int(2);
        // Record() returns a callable that writes the settings' tokens into the writer it is
        // given.
        lighting_record::Record(LitWorldSettings())(want);
        std::vector<uint8_t> got = WorldFileBytes(world, text);
        // The text file opens with a comment line, so everything up to and including the newline
        // and the following space is dropped. If the newline is at index 9, the first 11 bytes go.
        if (text) // after the comment line and the space before the first token
            got.erase(got.begin(), got.begin() + long(std::string(got.begin(), got.end()).find('\n') + 2));
        // This size check keeps the prefix slice below from running past the end of the file
        // bytes.
        ASSERT_GE(got.size(), want.Size());
        // Only the header prefix is compared; the sector and node data after it are not checked
        // here.
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(want.Size())), want.Bytes());
    }
}

TEST(ContentcWorldClass, FaultyWorldLinesAreRefused)
{
    // Each case pairs a faulty source with a piece of the error text; a match anywhere in the text
    // passes, so any prefix the message carries does not matter.
    const struct
    {
        const char* source;
        const char* reason;
    } cases[] = {
        {"sector World\n  world class=ec_stock_World_Rendering_Options\n", "world line indented"},
        {"world class=ec_stock_World_Rendering_Options\nworld class=ec_stock_World_Rendering_Options\n",
         "world class given twice"},
        {"world\n", "world line without class="},
        {"world lightingOn=1\n", "unknown sector setting 'lightingOn'"},
        {"world class=ec_stock_World_Rendering_Options brightness=3\n", "unknown parameter 'brightness'"},
        {"world class=ec_stock_World_Rendering_Options ssBuffers=300\n",
         "parameter 'ssBuffers' wants 0 to 255"},
        {"world class=NoSuchClass\n", "unknown class 'NoSuchClass'"},
    };
    for (const auto& c : cases)
    {
        WorldSource world;
        SourceError error;
        EXPECT_FALSE(ReadWorldSource("w.world", c.source, &world, &error)) << c.source;
        // The cases cover an indented world line, a repeated world line, a missing class=, a
        // parameter given before any class, an unknown parameter, a value above 255 and an unknown
        // class name.
        EXPECT_NE(error.Text().find(c.reason), std::string::npos) << error.Text();
    }
}

TEST(ContentcWorldClass, KorvoRunsTheCompiledWorldLit)
{
    // The compiled files and korvo's log go into a fresh temporary folder; if it could not be made
    // the test stops.
    KorvoTempFolder temp("contentc-lit");
    ASSERT_TRUE(temp.Made());
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource("lit.world", kLitWorld, &world, &error)) << error.Text();
    for (bool text : {false, true})
    {
        const std::string name = text ? "lit_text" : "lit";
        // Each form gets its own base name, so the binary and text outputs sit side by side in the
        // same folder.
        for (const CompiledFile& file : CompileWorld(world, name, text))
            ASSERT_TRUE(WriteOutputFile(temp.Path() + "/" + file.name, file.bytes)) << file.name;
        std::string output;
        // korvo loads the world by name from the search path and must exit with 0; its log is
        // written to <name>.txt and returned in output.
        EXPECT_EQ(RunKorvo({"addsearchpath=" + temp.Path(), "world=" + name,
                            "worldclass=tarsktech::lighting::LitWorldMode", "timeout=3"},
                           temp.Path() + "/" + name + ".txt", &output),
                  0)
            << output;
        // Load state 4 shows the compiled world loaded and ran, not only that it was read.
        EXPECT_NE(output.find("world " + name + " enters load state 4 (running)"), std::string::npos)
            << output;
        EXPECT_NE(output.find("LitWorldMode: world lit, pass flags 0x0002"), std::string::npos) << output;
        // The lit message must appear, and the no-pass-settings message must be absent.
        EXPECT_EQ(output.find("LitWorldMode: no pass settings"), std::string::npos) << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        // No ERROR line may appear, and no report of live allocations at exit.
        EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    }
}

// A prop node of the lit prop class: its record from the engine's row, the values given by name and the
// ones left out at the row's default (no shadow).
TEST(ContentcWorldClass, APropNodeWritesItsLitPropClassRecord)
{
    // Each case gives the words after class= and the flags and meshIndex the record must carry; a
    // missing word leaves its value at 0.
    const struct
    {
        const char* words;
        uint32_t flags, meshIndex;
    } cases[] = {
        {"flags=1 meshIndex=2", 1, 2},
        {"m_flags=0x3", 3, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.words);
        WorldSource world;
        SourceError error;
        // With the empty case the line ends in a space, which the reader must accept.
        const std::string source =
            std::string("sector World\n  node prop Box model=box shared=1 class=ec_stock_LitProp ") +
            c.words + "\n";
        ASSERT_TRUE(ReadWorldSource("prop.world", source, &world, &error)) << error.Text();
        ASSERT_EQ(world.sectors.size(), 1u);
        ASSERT_EQ(world.sectors[0].nodes.size(), 1u);
        // The node's layout comes from the lit prop class named by class=.
        EXPECT_EQ(world.sectors[0].nodes[0]->layout, tarsktech::lighting::kLitPropLayout);
        for (bool text : {false, true})
        {
            SCOPED_TRACE(text ? "text" : "binary");
            TokenWriter want(text ? TokenWriter::Text : TokenWriter::Binary);
            lit_prop_record::Record(c.flags, c.meshIndex)(want);
            const std::vector<uint8_t> got = WorldFileBytes(world, text);
            // The record is searched for anywhere in the file bytes, since the node's record does
            // not sit at a fixed offset.
            EXPECT_NE(std::search(got.begin(), got.end(), want.Bytes().begin(), want.Bytes().end()),
                      got.end());
        }
    }
}
