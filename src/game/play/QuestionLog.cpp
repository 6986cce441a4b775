// The question log line.
#include "game/play/QuestionLog.h"

#include <cstdio>

#include "game/core/GameNames.h"
#include "game/play/AnswerChoices.h"
#include "game/play/GameComponent.h"
#include "kernel/services/qkLog.h"

namespace
{
// Symbol glyphs and in-band control codes: a reader needs their numbers, not their bytes.
bool IsQuestionLogCode(char16_t c)
{
    return c >= 0x4000 && c <= 0x8FFF;
}

void AppendQuestionLogUtf8(std::string& out, char16_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string QuestionLogText(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        if (IsQuestionLogCode(c) || c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF))
        {
            char code[16];
            std::snprintf(code, sizeof code, "<0x%04X>", unsigned(c));
            out += code;
        }
        else
            AppendQuestionLogUtf8(out, c);
    }
    return out;
}

std::string FormatGeneratedQuestion(const GameComponent* game)
{
    const int32_t id = game ? game->GetGameId() : -1;
    const char* name = GetGameName(id);
    std::string line = "question ";
    if (name && *name)
        line += name;
    else
        line += "game " + std::to_string(id);
    line += ":";
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return line;
    // Expected indices may repeat, so the steps are the expected count, not the items. Items picked in
    // any order accept every step: each is named at the step it was set up for.
    const int32_t count = choices->GetExpectedCount();
    for (int32_t n = 0; n < count; ++n)
    {
        const int32_t item = choices->FindItemListedFor(n);
        if (item == kNoAnswerForNumber)
            break;
        line += n == 0 ? " " : ", ";
        const std::u16string text = choices->GetItemText(item);
        if (text.empty())
        {
            line += '#';
            line += std::to_string(item);
        }
        else
            line += QuestionLogText(text);
    }
    return line;
}

void LogGeneratedQuestion(const GameComponent* game)
{
    qkLog("%s\n", FormatGeneratedQuestion(game).c_str());
}
