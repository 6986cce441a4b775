// 3D buttons.
#include "game/play/Button3D.h"

#include <algorithm>

#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/TextLabel.h"
#include "kernel/services/qkLog.h"

namespace
{
// Index 0 and 1 of the corner ids, looked up by name in FindCorners.
const char* const kB3dCornerNodes[2] = {"TL", "BR"};

// Clamped, then truncated: 40000.7 gives 32767 and -12.9 gives -12.
int16_t B3dPixel(float v)
{
    // Truncated toward zero, kept inside the 16-bit range.
    const float clamped = std::min(std::max(v, -32767.0f), 32767.0f);
    return int16_t(clamped);
}
} // namespace

Button3D::Button3D(const NamedStringRecord& description, PropContainer* parent, ScreenViewInterface* view)
    : m_description(description), m_view(view), m_parent(parent)
{
    // The button owns the prop; the parent and the view are only pointed to.
    m_prop = std::make_unique<ModelProp>(m_description.GetId(), m_description.GetPropName().c_str(), view);
    if (m_parent)
    {
        // The parent is initialised with the view before the prop is hung under its node.
        m_parent->Initialise(view);
        m_parent->AttachChild(m_prop.get(), m_description.GetNodeName().c_str());
    }
    SetPressSound(kButton3DPressCue);
    // Starts closed, with the prop hidden.
    Close();
}

Button3D::~Button3D() = default;

bool Button3D::FindCorners()
{
    if (!m_cornersLooked)
    {
        // The flag is set before the lookup, so missing nodes are looked up and logged only once.
        m_cornersLooked = true;
        for (int32_t i = 0; i < 2; ++i)
            m_cornerIds[i] = m_prop->GetNodeIdByName(kB3dCornerNodes[i]);
        if (m_cornerIds[0] == -1 || m_cornerIds[1] == -1)
            qkLog("Button3D: %s has no corner nodes TL and BR; it is never hit\n",
                  m_description.GetPropName().c_str());
    }
    // A node id of -1 means that node was not found.
    return m_cornerIds[0] != -1 && m_cornerIds[1] != -1;
}

bool Button3D::Contains(const WidgetPointer& pointer)
{
    if (!m_view || !FindCorners())
        return false;
    Vec3 corner[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        Vec3 world;
        // The corners are projected on every call, so hits follow the prop as it moves.
        m_prop->GetChildPosition(&world, m_cornerIds[i]);
        m_view->ProjectToPixels(&corner[i], world);
    }
    const float x = float(pointer.x), y = float(pointer.y);
    // min and max make either corner order work, e.g. TL at (100, 50) and BR at (20, 90) hit x
    // 20..100 and y 50..90.
    return std::min(corner[0].x, corner[1].x) <= x && x <= std::max(corner[0].x, corner[1].x) &&
           std::min(corner[0].y, corner[1].y) <= y && y <= std::max(corner[0].y, corner[1].y);
}

void Button3D::GetScreenPosition(int16_t* x, int16_t* y)
{
    if (!m_view)
    {
        // Without a view, nothing can be projected, so the widget's own position is used.
        Widget::GetScreenPosition(x, y);
        return;
    }
    Vec3 world, pixels;
    m_prop->GetWorldPosition(&world);
    m_view->ProjectToPixels(&pixels, world);
    *x = B3dPixel(pixels.x);
    *y = B3dPixel(pixels.y);
}

void Button3D::ShowOpenLook()
{
    m_prop->Show();
    ShowUnhoverLook();
    m_hovered = 0;
    // Opening clears the hover flag and tells the listener, if any, that the button is normal.
    if (WidgetListener* l = m_listener.Get())
        l->OnNormal();
}

void Button3D::ShowClosedLook()
{
    m_prop->Hide();
    OnClosed();
}

void Button3D::OnListenerSet()
{
    // A closed button is shown and hidden again around the view's step (empty in the screen view).
    if (m_closed)
        m_prop->Show();
    if (m_closed)
        m_prop->Hide();
    TextLabel* label = dynamic_cast<TextLabel*>(m_listener.Get());
    // Only a TextLabel listener is placed; any other listener is left alone.
    if (!label)
        return;
    Matrix44 m;
    m_prop->GetLocalMatrix(&m);
    label->SetWorldMatrix(m);
}

void Button3D::SetView(ScreenViewInterface* view)
{
    m_view = view;
    // The prop joins the same view the button projects through.
    m_prop->AttachToView(view);
}

void Button3D::DetachFromView()
{
    m_prop->Detach();
}
