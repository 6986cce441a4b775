// The recent-word filter: wraps a word source and refuses a list that holds any of the last nine words
// it handed out, asking again (at a higher grade after every fifth refusal) up to 101 times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/OwnedPtr.h"
#include "game/play/scenes/WordSource.h"

class WordHistoryPicker : public WordSource
{
  public:
    static constexpr int32_t kHistoryCapacity = 9;
    static constexpr int32_t kMaxAttempts = 101;

    // Takes ownership of the source.
    explicit WordHistoryPicker(WordSource* source) : m_source(source) {}

    WStringList PickWords(int32_t grade, int32_t count) override;
    // Stores the word unless the history is full.
    void Remember(const std::u16string& word);

    int32_t GetHistoryCount() const { return m_count; }
    const std::u16string& GetHistoryWord(int32_t i) const { return m_history[size_t(i)]; }

  private:
    bool InHistory(const std::u16string& word) const;

    OwningPtr<WordSource> m_source;
    int32_t m_count = 0;
    int32_t m_capacity = kHistoryCapacity;
    std::unique_ptr<std::u16string[]> m_history; // capacity + 1, made on the first append
};
