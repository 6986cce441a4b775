// A model prop that also keeps a list of animation requests for its owner.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/ModelProp.h"

class AnimatedModelProp : public ModelProp
{
  public:
    AnimatedModelProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t flag);

    void AddRequest(const PropAnimationRequest& request) { m_requests.push_back(request); }
    const std::vector<PropAnimationRequest>& GetRequests() const { return m_requests; }
    void ClearRequests() { m_requests.clear(); }

  private:
    std::vector<PropAnimationRequest> m_requests;
};
