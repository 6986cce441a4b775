// Where the word games take their words: one word or a list at a grade. The capped source asks the
// word table's lists for its list type with the grade held under a maximum.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/WStringList.h"

class WordSource
{
  public:
    // A list of one word at the grade; its first word.
    virtual std::u16string PickWord(int32_t grade);
    virtual WStringList PickWords(int32_t grade, int32_t count) = 0;
    virtual ~WordSource() = default;
};

class CappedWordSource : public WordSource
{
  public:
    // type: the word table's list type (0 alphabet, 1 missing letters, 2 length by grade).
    CappedWordSource(int32_t type, int32_t maxGrade) : m_type(type), m_maxGrade(maxGrade) {}
    WStringList PickWords(int32_t grade, int32_t count) override;

  private:
    int32_t m_type;
    int32_t m_maxGrade;
};
