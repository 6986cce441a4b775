// The stick token base.
#include "game/play/StickToken.h"

#include <new>

#include "game/play/AnswerBox.h"

StickToken::StickToken(int32_t index, float value, const int32_t& stickId, const char* nodeName,
                       ScreenViewInterface* view, AnswerPropFactory* factory)
    : m_value(value), m_index(index)
{
    // A failed allocation leaves m_stick empty, so GetStick then answers null.
    m_stick.Set(new (std::nothrow) StickProp(stickId, nodeName, view, factory));
}
