// What a widget tells the object listening to it (on the exam pages a text label); owned by the widget.
#pragma once

class WidgetListener
{
  public:
    virtual ~WidgetListener() = default;
    virtual void OnClose() = 0;
    virtual void OnOpen() = 0;
    virtual void OnHover() = 0;
    virtual void OnPress() = 0;
    virtual void OnNormal() = 0;
    virtual void OnDisable() = 0;
};
