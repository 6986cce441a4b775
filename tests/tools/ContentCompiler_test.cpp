// contentc: its sources round trip through the engine's own loaders, bad sources stop with "file:line:
// reason", builds repeat byte for byte, and the manifest's worlds run in korvo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Manifest.h"
#include "TextTable.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "game/KorvoProcess.h"
#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "framework/data/FrameworkDataTypes.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionRecord.h"
#include "support/LoadedPackage.h"

namespace
{
// Runs contentc with the arguments; answers its exit status and what it printed.
int RunContentc(const std::string& args, std::string* output)
{
    // Stderr is merged into the pipe so the error messages land in `output`. The arguments pass
    // through the shell as they stand, so each path in them must need no quoting.
    const std::string command = std::string(CONTENTC_BINARY) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    output->clear();
    // Reads until fread returns 0, at end of output or on a read error.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output->append(buffer, n);
    // pclose answers a wait status. A run ended by a signal reports -1, the same as a pipe that
    // never opened, so a crash never passes as exit 0 or 1.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keys are paths relative to `root`, such as "packages/w_fetm.pc", and the map sorts them. Folders
// and other non-regular entries are skipped. A missing root throws from the directory iterator.
std::map<std::string, std::vector<uint8_t>> ReadTree(const std::string& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), root).string()] =
            std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

// Makes any missing parent folders, then replaces the file's content with `text`.
void WriteText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads a word database as the game does: big-endian counts, strings ended by '0'. Each string must fit
// its slot (longest characters); false when the file is short, long or a string overruns.
struct WordFileReader
{
    // Only a reference: the vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // Sticky: once a check fails, every later count answers 0 and Done answers false.
    bool ok = true;
    // Four bytes, most significant first: 00 00 01 02 reads as 258. A short read or a value above
    // `most` clears `ok` and answers 0, so any loop the count drives runs no more.
    uint32_t Count(uint32_t most)
    {
        if (at + 4 > bytes.size())
        {
            ok = false;
            return 0;
        }
        const uint32_t v = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                           bytes[at + 3];
        at += 4;
        ok = ok && v <= most;
        return ok ? v : 0;
    }
    // Reads letters a to z up to the character '0' (not a zero byte). "cat0" gives n = 3 and
    // leaves `at` just past the '0'. Running off the end, an empty word or one longer than
    // `longest` clears `ok`.
    void Text(size_t longest)
    {
        size_t n = 0;
        for (; at < bytes.size() && bytes[at] != '0'; ++at, ++n)
            ok = ok && bytes[at] >= 'a' && bytes[at] <= 'z';
        ok = ok && at < bytes.size() && n >= 1 && n <= longest;
        ++at;
    }
    // Both conditions must hold: every read succeeded and every byte was used, so trailing bytes
    // fail as well.
    bool Done() const { return ok && at == bytes.size(); }
};

class ContentCompilerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts from an empty resource table with the string-table handlers reset, so
        // what one test registered cannot be found by the next.
        qkClearResources();
        qkSetResourceHeadless(false);
        qkSetResourceLoadHandler(QK_RES_STRINGTABLE, nullptr); // the kernel's own handler
        qkSetResourceReleaseHandler(QK_RES_STRINGTABLE, nullptr);
    }
    // Removes the records the test's packages left, even when an assertion ended the test early.
    void TearDown() override { qkClearResources(); }
};
} // namespace

// The empty us cell for "play" is expected to serve the uk text. The "0x10" key is taken as the
// hash itself, and "\\n" in the source becomes a newline.
TEST_F(ContentCompilerTest, TextTableGivesEachLanguageItsStringTableAndDatFile)
{
    std::vector<TextTableRow> rows;
    SourceError error;
    ASSERT_TRUE(ReadTextTable(
        "menu.tsv", "key\tuk\tus\nplay\tPlay\t\ncolour\tColour\tColor\n0x10\tLine\\nTwo\tx\n", &rows, &error))
        << error.Text();
    const std::vector<CompiledFile> files = CompileTextTable(rows, "menu");
    // Only the first file, the package, is loaded here; the .DAT bytes are checked through
    // TextDatBytes below.
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(files[0].name, "menu.pc");
    auto loaded = LoadPackageFromBytes(files[0].bytes, "menu.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 2); // both tables taken
    // One table name; each table serves its language (uk is 1, us 11).
    struct Case
    {
        // A language bitmask: bit 1 selects uk and bit 11 selects us.
        uint32_t languages;
        uint32_t key;
        std::u16string text;
    };
    const Case cases[] = {
        {1u << 1, qkNameHash("play"), u"Play"},
        {1u << 11, qkNameHash("play"), u"Play"},
        {1u << 1, qkNameHash("colour"), u"Colour"},
        {1u << 11, qkNameHash("colour"), u"Color"},
        {1u << 1, 0x10, u"Line\nTwo"},
        {1u << 11, 0x10, u"x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.languages);
        // Each table is found under the one name hash "menu", told apart only by the language
        // mask.
        QkResourceRecord* record = qkFindResource(qkNameHash("menu"), QK_RES_STRINGTABLE, c.languages);
        ASSERT_NE(record, nullptr);
        const StringTableEntry* entry = qkStringTableFind(qkStringTableOfRecord(record), c.key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::u16string(qkStringTableText(entry)), c.text);
    }
    // The current language picks its table by name alone.
    const int language = qkGetLanguage();
    qkSetLanguage(11);
    QkResourceRecord* current = qkFindResourceCurrentLanguage(qkNameHash("menu"), QK_RES_STRINGTABLE);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(std::u16string(
                  qkStringTableText(qkStringTableFind(qkStringTableOfRecord(current), qkNameHash("colour")))),
              u"Color");
    qkSetLanguage(language);
    // The tables go with their records, as a package unload hands them back.
    for (uint32_t languages : {1u << 1, 1u << 11})
        if (QkResourceRecord* record = qkFindResource(qkNameHash("menu"), QK_RES_STRINGTABLE, languages))
        {
            qkReleaseResource(record);
            EXPECT_EQ(qkReleaseResourceImage(record), 1);
        }
    // Unloads the package only after the records that came from it have been released.
    loaded.reset();

    // .DAT: an offset per text, then {length, units}; byte by byte on a two-text table.
    rows.clear();
    // The b row's uk text is é in UTF-8 (C3 A9), and its empty us cell takes the uk text, so both
    // files end alike.
    ASSERT_TRUE(ReadTextTable("t.tsv", "key\tuk\tus\na\tHi\tYo\nb\t\xC3\xA9\t\n", &rows, &error))
        << error.Text();
    // Two texts give an 8-byte offset header: the first text at 8 and the second at 14. The second
    // offset is 8 plus the first text's 2-byte length and two UTF-16 units (6 bytes). Each text is
    // a 16-bit unit count followed by its units, low byte first: é is the single unit 0x00E9.
    const std::vector<uint8_t> uk = {8, 0, 0, 0, 14, 0, 0, 0, 2, 0, 'H', 0, 'i', 0, 1, 0, 0xE9, 0};
    EXPECT_EQ(TextDatBytes(rows, 0), uk);
    const std::vector<uint8_t> us = {8, 0, 0, 0, 14, 0, 0, 0, 2, 0, 'Y', 0, 'o', 0, 1, 0, 0xE9, 0};
    EXPECT_EQ(TextDatBytes(rows, 1), us);
}

TEST_F(ContentCompilerTest, WorldPackagesLoadWithTheWorldFileInBothForms)
{
    WorldSource world;
    SourceError error;
    // Indentation builds the tree: "menu" is a child of the dummy "root", and "u" sits beside root
    // at sector level. That makes two top-level nodes and one child with one action.
    ASSERT_TRUE(
        ReadWorldSource("w.world",
                        "sector Main\n  dummy root\n    node plainnode menu class=Framework_DebugSettings\n"
                        "      on actions: faFramework_Wait\n  node user u position=1,2,3\n",
                        &world, &error))
        << error.Text();
    ASSERT_EQ(world.sectors.size(), 1u);
    ASSERT_EQ(world.sectors[0].nodes.size(), 2u);
    EXPECT_EQ(world.sectors[0].nodes[0]->children.size(), 1u);
    EXPECT_EQ(world.sectors[0].nodes[0]->children[0]->actions.size(), 1u);
    // Each form must survive the package round trip unchanged.
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::vector<CompiledFile> files = CompileWorld(world, "w", text);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "w_fetm.pc");
        EXPECT_EQ(files[1].name, "w_refm.pc");
        auto loaded = LoadPackageFromBytes(files[0].bytes, "w_fetm.pc");
        ASSERT_EQ(loaded->status, QK_PAK_OK);
        // The world file sits in the package under the name hash of "w.fetm".
        const int index = qkFindPackageEntry(loaded->package, qkNameHash("w.fetm"));
        ASSERT_GE(index, 0);
        QkPakEntry entry;
        ASSERT_TRUE(qkPackageEntry(loaded->package, uint32_t(index), &entry));
        const std::vector<uint8_t> expected = WorldFileBytes(world, text);
        ASSERT_EQ(entry.unpackedSize, expected.size());
        const auto* data = static_cast<const uint8_t*>(qkPackageEntryData(loaded->package, uint32_t(index)));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data, data + expected.size()), expected);
        // Only the text form begins with '#', which tells the two forms apart.
        EXPECT_EQ(data[0] == '#', text);
    }

    // The reference package holds the class's record, named by class and layout, and it opens against
    // the engine's kinds and the class's compiled size.
    const std::vector<CompiledFile> files = CompileWorld(world, "w", false);
    auto refm = LoadPackageFromBytes(files[1].bytes, "w_refm.pc");
    ASSERT_EQ(refm->status, QK_PAK_OK);
    // The record is named by the class together with the layout the compiler gave the child node,
    // so the test reads that layout back from the source tree.
    const int index =
        qkFindPackageEntry(refm->package, RefDataHash("Framework_DebugSettings",
                                                      world.sectors[0].nodes[0]->children[0]->layout));
    ASSERT_GE(index, 0);
    QkPakEntry entry;
    ASSERT_TRUE(qkPackageEntry(refm->package, uint32_t(index), &entry));
    std::vector<uint8_t> image(entry.unpackedSize);
    memcpy(image.data(), qkPackageEntryData(refm->package, uint32_t(index)), image.size());
    const int row = FindFrameworkTypeRow(qkNameHash("Framework_DebugSettings"));
    ASSERT_GE(row, 0);
    ReflectionRecordView view{};
    ASSERT_TRUE(OpenReflectionRecord(&view, image.data(), image.size(), GetParamKindTable(),
                                     FrameworkTypeDataSize(uint32_t(row)), 4));
    // One entry per parameter the compiler knows for the class; the check below keeps an empty
    // record from passing.
    EXPECT_EQ(view.entryCount, RefDataParamsOf("Framework_DebugSettings").size());
    EXPECT_GT(view.entryCount, 0u);
}

TEST(ContentCompilerSources, BadSourcesNameTheirFileAndLine)
{
    struct Case
    {
        bool world;
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {true, "sector S\n  node nosuchtype n\n", "bad:2: unknown class 'nosuchtype'"},
        {true, "sector S\n  node user n class=NoSuchData\n", "bad:2: unknown class 'NoSuchData'"},
        {true, "sector S\n  node user n colour=3\n", "bad:2: unknown parameter 'colour'"},
        {true, "sector S\n  node user n position=1,2\n", "bad:2: position wants x,y,z numbers"},
        {true, "sector S\n  node user n\n    on actions: faNoSuchAction\n",
         "bad:3: unknown action 'faNoSuchAction'"},
        {true, "sector S\n  dummy a\n    dummy a\n", "bad:3: node name 'a' twice in the sector"},
        {true, "\n  node user n\n", "bad:2: 'node' before any sector"},
        {true, "sector S\n  node user n SkipFrontEnd=1\n", "bad:2: unknown parameter 'SkipFrontEnd'"},
        {true, "sector S\n  node user n SkipFrontEnd=300 class=Framework_DebugSettings\n",
         "bad:2: parameter 'SkipFrontEnd' wants 0 to 255"},
        {true, "sector S\n  node user n class=Framework_DebugSettings m_SkipFrontEnd=1 SkipFrontEnd=0\n",
         "bad:2: parameter 'SkipFrontEnd' given twice"},
        {true, "sector S\n  node user \"n\n", "bad:2: quote not closed"},
        {true, "sector S class=Framework_Menu_Sector\n  on 0x12345678: faFramework_Wait\n",
         "bad:2: unknown action list '0x12345678'"},
        {true,
         "sector S class=Framework_Menu_Sector\n  on 0xBDD41CF8: faFramework_MenuPage_MoveToPageByID x\n",
         "bad:2: parameter 'PageID' of 'faFramework_MenuPage_MoveToPageByID' wants a word (0x...)"},
        {true, "sector S\n  node user n\n    on actions: faFramework_MenuPage_MoveToPageByID 3 0x1 1 9\n",
         "bad:3: 'faFramework_MenuPage_MoveToPageByID' takes 3 parameters"},
        {true, "sector S\n  node plainnode p class=Framework_MenuPage 0xC6E96100=ffFramework_IsInGame&ffNo\n",
         "bad:2: parameter '0xC6E96100' unknown condition 'ffNo'"},
        {true, "sector S\n  node plainnode p class=Framework_MenuPage 0xC6E96100=ffA&ffB|ffC\n",
         "bad:2: parameter '0xC6E96100' mixes '&' and '|'"},
        {true, "sector S\n  node plainnode p class=Framework_MenuPage 0xF4032868=Framework_Strings\n",
         "bad:2: parameter '0xF4032868' wants <table>:<text id>, names or hashes"},
        {true, "sector S class=Framework_Menu_Sector 0x74E0FCDB=a:b\n",
         "bad:1: parameter '0x74E0FCDB' wants a resource name or hash, then ':' and a package word if any"},
        {true, "sector S frob=1\n", "bad:1: unknown sector setting 'frob'"},
        {true, "sector S\n  node user n\n    channel select bind=116\n",
         "bad:3: channels belong under a controller node"},
        {true, "sector S\n  node controller c\n    channel select bind=116:C\n",
         "bad:3: bind flag 'C' is neither A nor B"},
        {true, "sector S\n  node controller c pad=pad0\n",
         "bad:2: pad wants a pad code (0xE0000 for any pad)"},
        {true, "sector S\n  node controller c perpad=2\n", "bad:2: perpad wants 0 or 1"},
        {true, "sector S\n  node controller c\n    channel select repeat=1\n",
         "bad:3: repeat wants <delay>,<interval> in seconds"},
        {true, "sector S\n  node stringoverlay s size=1\n", "bad:2: size wants two numbers x,y"},
        {true, "sector S\n  node user n\n    row class=Framework_DebugSettings\n",
         "bad:3: rows belong under a datatable node or a populator"},
        {true, "sector S\n  node datatable t\n    row SkipFrontEnd=1\n",
         "bad:3: unknown parameter 'SkipFrontEnd'"},
        {true, "sector S\n  frob x\n", "bad:2: unknown line 'frob'"},
        {true, "# nothing\n", "bad:1: no sector"},
        {false, "key\tuk\n", "bad:1: header must be key<TAB>uk<TAB>us"},
        {false, "key\tuk\tus\na\tx\n", "bad:2: expected 3 tab-separated columns, got 2"},
        {false, "key\tuk\tus\na\tx\ty\n\na\tz\tw\n", "bad:4: key 'a' twice"},
        {false, "key\tuk\tus\na\t\xC3\tx\n", "bad:2: malformed UTF-8 or escape in the uk text"},
        {false, "key\tuk\tus\na\t" + std::string(514, 'x') + "\t\n",
         "bad:2: uk text of 514 units; fewer than 514 fit"},
    };
    // Each case must fail and report exactly its message; the world cases go to the world reader
    // and the rest to the text-table reader.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        SourceError error;
        bool read;
        if (c.world)
        {
            WorldSource world;
            read = ReadWorldSource("bad", c.source, &world, &error);
        }
        else
        {
            std::vector<TextTableRow> rows;
            read = ReadTextTable("bad", c.source, &rows, &error);
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(error.Text(), c.message);
    }
}

// A number the engine is handed must be a real value: NaN, infinities and numbers past a float's range are
// refused wherever a world gives a number, and ordinary numbers still read.
TEST(ContentCompilerSources, NonFiniteNumbersAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* source;
        // An empty message means the source must read.
        const char* message; // "" when the source reads
    };
    const Case cases[] = {
        {"sector S\n  node user n position=nan,0,0\n", "bad:2: position wants x,y,z numbers"},
        {"sector S\n  node user n position=0,inf,0\n", "bad:2: position wants x,y,z numbers"},
        {"sector S\n  node user n position=0,0,-infinity\n", "bad:2: position wants x,y,z numbers"},
        {"sector S\n  node user n position=1e39,0,0\n", "bad:2: position wants x,y,z numbers"},
        {"sector S\n  dummy d position=NAN,0,0\n", "bad:2: position wants x,y,z numbers"},
        {"sector S\n  node user n position=-1.5e3,0.25,1e-3\n", ""},
        {"sector S\n  node stringoverlay s size=nan,10\n", "bad:2: size wants two numbers x,y"},
        {"sector S\n  node stringoverlay s pivot=0,-inf\n", "bad:2: pivot wants two numbers x,y"},
        {"sector S\n  node stringoverlay s layer=nan\n", "bad:2: layer wants 1 whole numbers"},
        {"sector S\n  node stringoverlay s colour=255,inf,0,255\n", "bad:2: colour wants 4 whole numbers"},
        {"sector S\n  node controller c\n    channel select repeat=nan,0.1\n",
         "bad:3: repeat wants <delay>,<interval> in seconds"},
        {"sector S\n  node controller c\n    channel select repeat=0.4,inf\n",
         "bad:3: repeat wants <delay>,<interval> in seconds"},
        {"sector S\n  node controller c\n    channel select repeat=0.4,0.1\n", ""},
        {"sector S\n  node user n class=Framework_BootState_Static 0x6EBD31ED=nan\n",
         "bad:2: parameter '0x6EBD31ED' wants a number"},
        {"sector S\n  node user n class=Framework_BootState_Static 0x6EBD31ED=-inf\n",
         "bad:2: parameter '0x6EBD31ED' wants a number"},
        {"sector S\n  node user n class=Framework_BootState_Static 0x6EBD31ED=2.5\n", ""},
        {"sector S\n  node user n\n    on actions: faFramework_Menu_MoveHighlight Duration=inf\n",
         "bad:3: parameter 'Duration' of 'faFramework_Menu_MoveHighlight' wants a number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        WorldSource world;
        SourceError error;
        // The read must succeed exactly when no message is expected; on an unexpected failure the
        // reader's own message is printed.
        EXPECT_EQ(ReadWorldSource("bad", c.source, &world, &error), c.message[0] == 0) << error.Text();
        // Error text is compared only for cases meant to fail.
        if (c.message[0])
            EXPECT_EQ(error.Text(), c.message);
    }
}

TEST(ContentCompilerRuns, ManifestFaultsExitOneAndLeaveNoOutput)
{
    KorvoTempFolder temp("contentc-bad");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    struct Case
    {
        const char* manifest;
        const char* message;
    };
    // The link.world case is a symlink inside the content folder whose target lies outside it, so
    // it must be refused like the ".." and absolute paths. In the good/broken case the first world
    // compiles, yet the run must still exit 1 and leave no bad_fetm.pc.
    const Case cases[] = {
        {"world ../outside.world w\n",
         "manifest.txt:1: source '../outside.world' lies outside the content folder"},
        {"world /etc/passwd w\n", "manifest.txt:1: source '/etc/passwd' lies outside the content folder"},
        {"# ok\nbeep s.wav s\n", "manifest.txt:2: unknown kind 'beep'"},
        {"world w.world ../w\n", "manifest.txt:1: output name '../w' must be letters, digits and '_'"},
        {"world w.world good\nworld broken.world bad\n", "broken.world:2: unknown class 'nosuchtype'"},
        {"world link.world w\n", "manifest.txt:1: source 'link.world' lies outside the content folder"},
        {"font /etc/passwd f 22\n", "manifest.txt:1: source '/etc/passwd' lies outside the content folder"},
        {"font /usr/share/fonts/../../../etc/passwd f 22\n",
         "manifest.txt:1: source '/usr/share/fonts/../../../etc/passwd' lies outside the content folder"},
        {"font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf f\n",
         "manifest.txt:1: expected 'font <source> <name> <pixels>'"},
        {"tex w.world t extra\n", "manifest.txt:1: unexpected 'extra'"},
        {"model cone.model m\n", "cone.model:2: model wants a form"},
    };
    // The sources are written once, and only the manifest changes from case to case.
    WriteText(dir + "/content/w.world", "sector S\n  dummy d\n");
    WriteText(dir + "/elsewhere.world", "sector S\n  dummy d\n");
    std::filesystem::create_symlink(dir + "/elsewhere.world", dir + "/content/link.world");
    WriteText(dir + "/content/broken.world", "sector S\n  node nosuchtype n\n");
    WriteText(dir + "/content/cone.model", "material m shader=colour\nmodel cone\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        WriteText(dir + "/content/manifest.txt", c.manifest);
        // Clears the output each time, so files from an earlier case cannot satisfy or spoil this
        // one.
        std::filesystem::remove_all(dir + "/out");
        std::string output;
        EXPECT_EQ(RunContentc("build " + dir + "/content/manifest.txt " + dir + "/out", &output), 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The only newline must be the last character. An empty output would also pass this line
        // alone, since 0 - 1 wraps to npos, but the find above rules it out.
        EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
        // A failed build may leave the output folder, but never a ".tmp" file in it.
        if (std::filesystem::exists(dir + "/out"))
            for (const auto& [name, bytes] : ReadTree(dir + "/out"))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out/packages/bad_fetm.pc"));
    }
}

TEST(ContentCompilerRuns, PakPacksFilesUnderTheirNameHashes)
{
    KorvoTempFolder temp("contentc-pak");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WriteText(dir + "/a.txt", "alpha alpha alpha alpha alpha alpha");
    WriteText(dir + "/b.bin", "b");
    std::string output;
    ASSERT_EQ(RunContentc("pak " + dir + "/out.pc " + dir + "/a.txt " + dir + "/b.bin", &output), 0)
        << output;
    std::ifstream in(dir + "/out.pc", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto loaded = LoadPackageFromBytes(bytes, "out.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    // Entries are found by the hash of the bare file name, not by the path they were given as.
    for (const char* name : {"a.txt", "b.bin"})
        EXPECT_GE(qkFindPackageEntry(loaded->package, qkNameHash(name)), 0) << name;
    // A missing input file makes the run exit 1 and leaves no package behind.
    EXPECT_EQ(RunContentc("pak " + dir + "/x.pc " + dir + "/missing", &output), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.pc"));
}

TEST(ContentCompilerRuns, ManifestBuildsRepeatByteForByteAndItsWorldsRunInKorvo)
{
    KorvoTempFolder temp("contentc-build");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    const std::string manifest = std::string(CONTENT_SOURCE_DIR) + "/manifest.txt";
    std::string output;
    // The build folder's content came from this contentc and these sources in another run, into another
    // folder: a second build here would cost the sanitizer build minutes to show the same.
    ASSERT_EQ(RunContentc("build " + manifest + " " + dir + "/one", &output), 0) << output;
    const auto one = ReadTree(dir + "/one");
    auto built = ReadTree(KORVO_CONTENT_DIR);
    // The stamp exists only in the shipped build, so it is taken out before the two trees are
    // compared.
    built.erase(".built"); // the build's own stamp
    ASSERT_FALSE(one.empty());
    // The comparison runs both ways: each file of this build must equal its shipped copy, and the
    // loop after it makes each shipped file appear here.
    for (const auto& [name, bytes] : one)
    {
        const auto other = built.find(name);
        EXPECT_TRUE(other != built.end() && other->second == bytes) << name << " differs between builds";
    }
    for (const auto& [name, bytes] : built)
        EXPECT_EQ(one.count(name), 1u) << name << " only in " << KORVO_CONTENT_DIR
                                       << " (a leftover of an older build: build the content afresh)";
    // The whole content stays small enough to ship with the game.
    size_t total = 0;
    for (const auto& [name, bytes] : one)
        total += bytes.size();
    // 40 << 20 bytes, which is 40 MiB across every built file.
    EXPECT_LT(total, size_t(40) << 20);

    // Every built package loads with every entry taken by its handler.
    std::vector<std::string> worlds;
    for (const auto& [name, bytes] : one)
    {
        // Only packages (".pc") are loaded; other built files are skipped.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".pc") != 0)
            continue;
        SCOPED_TRACE(name);
        // The reader is given the bare file name, not the path under the build folder.
        auto loaded = LoadPackageFromBytes(bytes, std::filesystem::path(name).filename().c_str());
        // A world's own package is empty when none of its sectors brings a bundle.
        EXPECT_TRUE(loaded->status == QK_PAK_OK || loaded->status == QK_PAK_EMPTY) << loaded->status;
        const std::string file = std::filesystem::path(name).filename().string();
        // Strips the 8-character "_fetm.pc": "Farm_fetm.pc" gives "Farm". The size check keeps the
        // name from being empty.
        if (file.size() > 8 && file.compare(file.size() - 8, 8, "_fetm.pc") == 0)
            worlds.push_back(file.substr(0, file.size() - 8));
    }
    // The word databases fit the slots the game reads them into.
    const std::string databases = "gamedata/databases/";
    // Seven sections, each a count of at most 150 followed by words of at most 12 letters. The
    // other databases are read with at(), which throws if one is missing and so fails the test.
    ASSERT_EQ(one.count(databases + "Eu_shufflewords_e.ini"), 1u);
    WordFileReader shuffle{one.at(databases + "Eu_shufflewords_e.ini")};
    for (int section = 0; section < 7; ++section)
        for (uint32_t n = shuffle.Count(150); n > 0; --n)
            shuffle.Text(12);
    EXPECT_TRUE(shuffle.Done());
    // Four sections of at most 75 pairs, with both words of each pair at most 15 letters.
    WordFileReader opposites{one.at(databases + "Eu_opposites_e.ini")};
    for (int section = 0; section < 4; ++section)
        for (uint32_t n = opposites.Count(75); n > 0; --n)
        {
            opposites.Text(15);
            opposites.Text(15);
        }
    EXPECT_TRUE(opposites.Done());
    // Three lists of at most 50 entries. Each entry is a count that may hold any value, since ~0u
    // is the largest, followed by one word.
    WordFileReader deductions{one.at(databases + "Eu_word_deductions_e.ini")};
    for (int list = 0; list < 3; ++list)
        for (uint32_t n = deductions.Count(50); n > 0; --n)
        {
            deductions.Count(~0u);
            deductions.Text(15);
        }
    EXPECT_TRUE(deductions.Done());
    WordFileReader groups{one.at(databases + "Eu_ooo_relationships_e.ini")};
    // At most 20 group names, which must number at least 2 and be at most 63 letters each. Each of
    // 3 lists then gives, per group, a count of any value and at most 8 words.
    const uint32_t groupCount = groups.Count(20);
    EXPECT_GE(groupCount, 2u);
    for (uint32_t g = 0; g < groupCount; ++g)
        groups.Text(63);
    for (int list = 0; list < 3; ++list)
        for (uint32_t g = 0; g < groupCount; ++g)
        {
            groups.Count(~0u);
            for (uint32_t n = groups.Count(8); n > 0; --n)
                groups.Text(15);
        }
    EXPECT_TRUE(groups.Done());

    // The first world, binary and text, the boot worlds of the framework modes, the theatre and its
    // empty symbol sector.
    std::sort(worlds.begin(), worlds.end());
    // The game's sector worlds and the theatre sort first (capitals before small letters).
    const std::vector<std::string> expected = {"Brick",
                                               "Canada",
                                               "ComicBookOld",
                                               "Divezedavorez",
                                               "Farm",
                                               "HareTortoise",
                                               "Islands",
                                               "JungleJapes",
                                               "LineUp",
                                               "Medieval",
                                               "ModernGallery",
                                               "Museum",
                                               "OldGallery",
                                               "Penguins",
                                               "Sector_64PixFont01",
                                               "Sector_Divezedavorez",
                                               "W_IQ_Test_Game_Level",
                                               "W_IQ_Test_UI",
                                               "W_Theatre",
                                               "ZooCapers",
                                               "first",
                                               "firsttext",
                                               "w_BootLoad",
                                               "w_FrontEnd",
                                               "w_GameCommon",
                                               "w_Global",
                                               "w_Menu",
                                               "w_Transition"};
    // The list must match exactly, so a world added to or dropped from the manifest shows up here.
    ASSERT_EQ(worlds, expected);

    // The runs go a few at a time: each mostly waits on its frames' pace, not on a core.
    constexpr size_t kTogether = 4;
    for (size_t first = 0; first < worlds.size(); first += kTogether)
    {
        // Clamps the last batch, so a count that is not a multiple of 4 never reads past the list.
        const size_t end = std::min(worlds.size(), first + kTogether);
        std::vector<pid_t> runs;
        for (size_t i = first; i < end; ++i)
            runs.push_back(StartKorvo({"addsearchpath=" + dir + "/one/packages", "world=" + worlds[i], "timeout=2"},
                                      dir + "/korvo-" + worlds[i] + ".txt"));
        for (size_t i = first; i < end; ++i)
        {
            const std::string& world = worlds[i];
            SCOPED_TRACE(world);
            int status = 0;
            // `runs` holds only the current batch, hence the offset by `first`.
            const pid_t pid = runs[i - first];
            // A run that failed to start (pid not above 0) counts as never having exited.
            const bool exited = pid > 0 && WaitForKorvoExit(pid, &status);
            output = ReadKorvoOutput(dir + "/korvo-" + world + ".txt");
            EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
            // The log names a world as its file name goes, in lower case.
            std::string logged = world;
            std::transform(logged.begin(), logged.end(), logged.begin(),
                           [](unsigned char c) { return char(tolower(c)); });
            const std::string running = "world " + logged + " enters load state 4 (running)";
            EXPECT_NE(output.find(running), std::string::npos) << output;
            // A run may reach the running state and still have failed, so its log must show no
            // unknown action and no "allocations live" report.
            EXPECT_EQ(output.find("unknown action"), std::string::npos) << output;
            EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
            // Every package the run asks for is there: the world's own one too.
            EXPECT_EQ(output.find(": event 6"), std::string::npos) << output;
            // The world's own package must exist in this build as "packages/<world>.pc", with the
            // world's name as written.
            EXPECT_EQ(one.count("packages/" + world + ".pc"), 1u);
        }
    }
}
