// Stand-ins for the widget tests: a widget hit inside a fixed rectangle at a fixed screen place that logs
// its looks and hooks, a listener that logs its callbacks into the same log, and a game audio that
// records the cues played.
#pragma once

#include <string>
#include <vector>

#include "game/audio/GameAudio.h"
#include "game/play/Widget.h"
#include "game/play/WidgetListener.h"

class WtLog
{
  public:
    void Add(const std::string& what) { m_entries.push_back(what); }
    void Clear() { m_entries.clear(); }
    // "a b c"
    std::string Joined() const
    {
        std::string out;
        for (const std::string& e : m_entries)
            out += (out.empty() ? "" : " ") + e;
        return out;
    }

  private:
    std::vector<std::string> m_entries;
};

class WtWidget : public Widget
{
  public:
    // Hit inside [left, right] x [top, bottom]; its screen place is (x, y).
    WtWidget(WtLog* log, int16_t x = 50, int16_t y = 50, int16_t half = 50)
        : m_log(log), m_x(x), m_y(y), m_half(half)
    {
    }
    bool Contains(const WidgetPointer& p) override
    {
        return m_x - m_half <= p.x && p.x <= m_x + m_half && m_y - m_half <= p.y && p.y <= m_y + m_half;
    }
    void GetScreenPosition(int16_t* x, int16_t* y) override
    {
        *x = m_x;
        *y = m_y;
    }
    void ShowHoverLook() override { m_log->Add("hoverlook"); }
    void ShowUnhoverLook() override { m_log->Add("unhoverlook"); }
    void ShowPressedLook() override { m_log->Add("pressedlook"); }
    void ShowDisabledLook() override { m_log->Add("disabledlook"); }
    void ShowEnabledLook() override { m_log->Add("enabledlook"); }
    void ShowOpenLook() override { m_log->Add("openlook"); }
    void ShowClosedLook() override { m_log->Add("closedlook"); }
    void OnRehover() override { m_log->Add("rehover"); }
    void OnActivated() override { m_log->Add("activated"); }
    void Restart() override
    {
        m_log->Add("restart");
        Widget::Restart();
    }

  private:
    WtLog* m_log;
    int16_t m_x, m_y, m_half;
};

class WtListener : public WidgetListener
{
  public:
    explicit WtListener(WtLog* log) : m_log(log) {}
    void OnClose() override { m_log->Add("close"); }
    void OnOpen() override { m_log->Add("open"); }
    void OnHover() override { m_log->Add("hover"); }
    void OnPress() override { m_log->Add("press"); }
    void OnNormal() override { m_log->Add("normal"); }
    void OnDisable() override { m_log->Add("disable"); }

  private:
    WtLog* m_log;
};

class WtCueAudio : public GameAudio
{
  public:
    explicit WtCueAudio(std::vector<int32_t>* cues) : m_cues(cues) {}
    void PlayCue(int32_t cue, float) override { m_cues->push_back(cue); }

  private:
    std::vector<int32_t>* m_cues;
};
