// Moves the first highlight of the current page onto the page's highlighted item: snap and show when
// hidden, the move list while shown, and a hide half a second after the page loses its item, so a
// highlight that gets an item again in time never blinks. Frozen pages neither follow nor hide.
#pragma once

#include <cstdint>

class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuOverlaySet;

namespace tarsktech::framework::menu
{

class MenuPage;

constexpr float kHighlightHideMilliseconds = 500.0f;

class HighlightFollower
{
  public:
    HighlightFollower(MenuOverlaySet* set, EventChannel* channel, int32_t pool);
    ~HighlightFollower();
    HighlightFollower(const HighlightFollower&) = delete;
    HighlightFollower& operator=(const HighlightFollower&) = delete;

    void OnPageActivated(MenuPage* page);
    void Follow(int32_t force);
    // Hides every highlight of the current page at once, unless it is frozen.
    void HideAll();
    // The pending hides that have run their time.
    void Update();

    MenuOverlaySet* set = nullptr;
    EventChannel* channel = nullptr;
    EventListener* listener = nullptr;
    MenuPage* page = nullptr;
    bool frozen = false;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

} // namespace tarsktech::framework::menu
