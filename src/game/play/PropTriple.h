// Three props shown one at a time (the tick, cross and time-out marks), each hidden when made.
#pragma once

#include <cstdint>

#include "game/play/AnswerPropFactory.h"
#include "game/core/OwningArray.h"
#include "game/play/PropInterface.h"

class PropTriple
{
  public:
    struct Source
    {
        int32_t ownerId;
        const char* nodeName;
    };

    // The factory is not owned; null means the world's.
    PropTriple(const Source sources[3], ScreenViewInterface* scene, AnswerPropFactory* factory = nullptr);
    virtual ~PropTriple() = default;
    PropTriple(const PropTriple&) = delete;
    PropTriple& operator=(const PropTriple&) = delete;

    // Holds prop i where it now is and shows it.
    void ShowOne(int32_t i);
    void HideAll();
    PropInterface* Get(int32_t i) { return m_props.At(uint32_t(i)); }

  private:
    OwningArray<PropInterface> m_props;
};
