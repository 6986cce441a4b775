/*
 * Builds three props from owner id and node name pairs through a factory, hides each one, and
 * hands them to an owning array. ShowOne clears a prop's pose override; HideAll hides all three.
 */
#include "game/play/PropTriple.h"

PropTriple::PropTriple(const Source sources[3], ScreenViewInterface* scene, AnswerPropFactory* factory)
{
    if (!factory)
        factory = AnswerPropFactory::World();
    for (int32_t i = 0; i < 3; ++i)
    {
        PropInterface* prop = factory->MakeProp(sources[i].ownerId, sources[i].nodeName, scene).release();
        prop->Hide();
        m_props.PushBack(prop);
    }
}

void PropTriple::ShowOne(int32_t i)
{
    Get(i)->SetPoseOverride(nullptr);
}

void PropTriple::HideAll()
{
    for (uint32_t i = 0; i < m_props.Size(); ++i)
        m_props.At(i)->Hide();
}
