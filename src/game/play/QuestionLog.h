// The debug log's line for each generated question: the game's name and the texts of the expected
// answers in the order they are expected, so a run's log shows what each question asked for.
#pragma once

#include <string>

class GameComponent;

// "question <game name>: <t1>, <t2> ..." from the current answer choices, the expected items in the order
// they were set up. Printable ASCII is written as
// it is, markup and symbol codes as <0xNNNN>, other characters as UTF-8; an item without text is
// #<item index>.
void LogGeneratedQuestion(const GameComponent* game);
// The line without its end, as logged.
std::string FormatGeneratedQuestion(const GameComponent* game);
// One answer text as the line writes it.
std::string QuestionLogText(const std::u16string& text);
