// A 3D button: a model prop on screen, hung under a node of its page, hit-tested between its corner
// nodes "TL" and "BR" as drawn. A new button is closed (hidden, not interactive) until its page opens it.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/NamedStringRecord.h"
#include "game/play/Widget.h"

class ModelProp;
class PropContainer;
class ScreenViewInterface;

constexpr int32_t kButton3DPressCue = 56;

class Button3D : public Widget
{
  public:
    // Makes the prop from the description's model in the view, initialises the parent with the view and
    // hangs the prop under the parent's node of the description's node name. Neither is owned.
    Button3D(const NamedStringRecord& description, PropContainer* parent, ScreenViewInterface* view);
    ~Button3D() override;

    // Inside the rectangle of the projected corners, bounds included, whichever corner is which.
    bool Contains(const WidgetPointer& pointer) override;
    // The prop's position projected by the view, truncated to whole pixels.
    void GetScreenPosition(int16_t* x, int16_t* y) override;
    void ShowOpenLook() override;
    void ShowClosedLook() override;
    // Places the listener, a text label, with the prop's matrix.
    void OnListenerSet() override;
    bool ActivatesOnRelease() const override { return true; }
    void ShowHoverLook() override {}
    void ShowUnhoverLook() override {}
    void ShowPressedLook() override {}
    void ShowDisabledLook() override {}
    void ShowEnabledLook() override {}
    void OnRehover() override {}
    void OnActivated() override {}

    void SpareHook() override {}
    virtual void OnClosed() {}
    // The prop joins the view.
    virtual void SetView(ScreenViewInterface* view);
    virtual void DetachFromView();

    const NamedStringRecord& GetDescription() const { return m_description; }
    ModelProp* GetProp() const { return m_prop.get(); }
    ScreenViewInterface* GetView() const { return m_view; }

  private:
    // The corner node ids, looked up once; false (logged once) when either is missing.
    bool FindCorners();

    NamedStringRecord m_description;
    std::unique_ptr<ModelProp> m_prop;
    ScreenViewInterface* m_view;
    PropContainer* m_parent;
    int32_t m_cornerIds[2] = {-1, -1};
    bool m_cornersLooked = false;
};
