// korvo's texts: the edition's language at boot, the data files registered by the global mode, and the
// GAME and TRC texts of the language once the game state resets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "framework/mode/FrameworkModes.h"
#include "game/data/GameDataFiles.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/data/GameTextTables.h"

namespace
{
size_t CountLines(const std::string& output, const std::string& line)
{
    size_t count = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        ++count;
    return count;
}

// Column `column` (1 uk, 2 us) of the row keyed `key` in a game text source; ASCII texts only.
std::u16string GameTextSourceRow(const std::string& path, const std::string& key, int column)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::vector<std::string> columns;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            columns.push_back(cell);
        if (columns.size() > size_t(column) && columns[0] == key)
            return std::u16string(columns[size_t(column)].begin(), columns[size_t(column)].end());
    }
    return u"<no row>";
}

struct KorvoTextsSeen
{
    bool reset = false;
    std::u16string game5, trc1; // reserved before the run
};

bool ResetAndReadTexts(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KorvoTextsSeen*>(run->user);
    if (!tarsktech::framework::mode::Global::Instance() || !GameDataFiles::Existing())
        return false;
    // What starting a game does first.
    StartGameState(*GameState::Instance(), nullptr);
    seen->reset = true;
    const std::u16string game5 = GameTextTables::Instance()->GetText(MakeTextId(0, 5));
    const std::u16string trc1 = GameTextTables::Instance()->GetText(MakeTextId(1, 1));
    seen->game5.assign(game5, 0, std::min(game5.size(), seen->game5.capacity()));
    seen->trc1.assign(trc1, 0, std::min(trc1.size(), seen->trc1.capacity()));
    EndGameState(*GameState::Instance());
    return true;
}
} // namespace

TEST(KorvoGameTexts, BootChoosesTheEditionLanguageAndTheGlobalModeRegistersTheDataFiles)
{
    KorvoTempFolder folder("korvo-texts");
    ASSERT_TRUE(folder.Made());
    const std::filesystem::path content(KORVO_CONTENT_DIR);
    const std::string output = folder.Path() + "/out.txt";
    // The content folder named relative to korvo's working folder.
    const pid_t pid = StartKorvo({"addsearchpath=" + content.filename().string(), "timeout=3"}, output,
                                 folder.Path(), "offscreen", content.parent_path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadKorvoOutput(output);
    EXPECT_EQ(CountLines(text, "language: uk (engine language 1)\n"), 1u) << text;
    EXPECT_EQ(CountLines(text, "gamedata: 28 files registered\n"), 1u) << text;
    EXPECT_LT(text.find("language: uk"), text.find("gamedata: 28 files registered"));
}

TEST(KorvoGameTexts, TheFirstResetLoadsTheLanguagesTexts)
{
    GameState::Instance(); // made outside the run's heaps: it outlives them
    KorvoTextsSeen seen;
    seen.game5.reserve(600);
    seen.trc1.reserve(600);
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.user = &seen;
    run.frame = ResetAndReadTexts;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(seen.reset);
    const std::string source = std::string(KORVO_CONTENT_SOURCE_DIR) + "/text/";
    EXPECT_EQ(seen.game5, GameTextSourceRow(source + "GAME.tsv", "5", 1));
    EXPECT_EQ(seen.trc1, GameTextSourceRow(source + "TRC.tsv", "1", 1));
    EXPECT_FALSE(seen.game5.empty());
    EXPECT_EQ(GameTextTables::Instance()->GetText(MakeTextId(0, 5)), u"") << "the texts go with the global mode";
}
