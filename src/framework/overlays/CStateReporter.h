// The state reporter: an on-screen block of text lines, each a copy of a template line node, stacked
// downward under a background scaled to the visible lines. Main thread, in the world update.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/events/PoolVector.h"
#include "framework/utils/BuildInformation.h"

class StateReportList;

namespace tarsktech::framework::overlays
{
class CStateReporter : public tarsktech::overlay::BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::framework::overlays::CStateReporter")

  public:
    explicit CStateReporter(CFWorldNode* node);
    ~CStateReporter() override;
    // Stage 9: template and background resolved from the reporter's node, the template hidden, the
    // report list made, lines enabled.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Lays the lines out when something visible changed.
    void Update() override;

    // A new line of that state (1 and 4 are shown) with printf-formatted text (cut at 1023 bytes, then
    // at 127 characters): the line's number, 0 when not enabled or for state 0. The copy of the template
    // comes from the world's node pool; pool is accepted for the callers' sake.
    int32_t AddLine(int32_t state, int32_t pool, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Replaces an active line's text; nothing before set-up or for a line that is not active.
    void SetLineText(int32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The build lines' writer over this reporter (pool 11, each text as it is).
    StateReporterLines* Lines() { return &writer; }

    void Layout();

    StateReportList* reportList = nullptr;
    PoolVector<CFBehaviour*> lineOverlays; // line n's overlay at n - 1 (null when its copy failed)
    CFBehaviour* templateOverlay = nullptr;
    CFBehaviour* backgroundOverlay = nullptr;
    int32_t enabled = 0;
    int32_t layoutDirty = 1;

  private:
    class Writer : public StateReporterLines
    {
      public:
        explicit Writer(CStateReporter* reporter) : owner(reporter) {}
        int32_t AddLine(int32_t state, const char* text) override;
        void SetLineText(int32_t line, const char* text) override;
        CStateReporter* owner;
    };
    Writer writer{this};
};
} // namespace tarsktech::framework::overlays
