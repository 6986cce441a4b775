// The model prop with a request list.
#include "game/play/AnimatedModelProp.h"

AnimatedModelProp::AnimatedModelProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t)
    : ModelProp(ownerId, nodeName, view)
{
}
