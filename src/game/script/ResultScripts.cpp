// The results page's actions.
#include "game/core/PlayModes.h"
#include "game/script/ResultScripts.h"

#include <algorithm>
#include <climits>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/ActionList.h"
#include "game/flow/CoachResultCheck.h"
#include "game/core/GameState.h"
#include "game/flow/LevelResultCheck.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/script/CertificateScripts.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/tables/GameScriptTables.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
constexpr uint32_t kMinXKey = 0xF9C4042Du;           // "m_min_x"
constexpr uint32_t kMaxXKey = 0x1977BF45u;           // "m_max_x"
constexpr uint32_t kResultDurationKey = 0xD38B5D87u; // "m_duration"
constexpr uint32_t kOverlayKey = 0x13B1857Du;        // "m_overlay"
constexpr uint32_t kEaseOutKey = 0x42CF89E6u;        // "m_ease_out"
constexpr uint32_t kStartValueKey = 0x4E5BCC13u;     // "m_start_value"
constexpr uint32_t kEndValueKey = 0xD6CB4A29u;       // "m_end_value"
constexpr uint32_t kOverlayStringKey = 0x44054E53u;  // "m_overlay_string"
constexpr uint32_t kPrefixKey = 0xD05F48CBu;         // "m_prefix_string_id"
constexpr uint32_t kCurrentTimeKey = 0x86176F49u;    // "m_current_time"
// Bounds the world's numbers are held to: a position on the screen and a duration.
constexpr float kMostScreenX = 100000.0f;
constexpr float kMostSeconds = 3600.0f;

// Marks an end value that has not been fetched yet. IncreaseFinalResult writes it back when a
// count finishes, so the next run fetches the result again.
constexpr int32_t kNoValue = INT32_MIN;
constexpr uint32_t kEaseOutCurve = 2;

// The last IQ result from the profile's save record, or -1 when there is no record. Callers read
// any negative value as no test taken.
int32_t LastResult()
{
    const ProfileSaveRecord* record = GameState::Instance()->GetProfileSaveRecord();
    return record ? record->GetLastIQ() : -1;
}

int SetResultMessage(CFActionListEntry* entry)
{
    // The advice text is chosen from the last result and written into the page's advice element. A
    // null sector from ScriptPageSector is passed on unchanged.
    SetSectorMenuTextById(ScriptPageSector(entry), ResultAdviceTextId(LastResult()),
                          "FE_032_Exam_Results_Advice");
    return 0;
}

int MoveResultArrow(CFActionListEntry* entry)
{
    constexpr const char* kAction = "korvo_iq_test_move_result_arrow";
    const float minX = ScriptParam<float>(entry, kMinXKey, 0.0f);
    const float maxX = ScriptParam<float>(entry, kMaxXKey, 0.0f);
    const float duration = ScriptParam<float>(entry, kResultDurationKey, 0.0f);
    // If any one parameter is out of range, the whole action stops for this call and the arrow
    // does not move at all.
    if (!ScriptRealInRange(kAction, "m_min_x", minX, -kMostScreenX, kMostScreenX) ||
        !ScriptRealInRange(kAction, "m_max_x", maxX, -kMostScreenX, kMostScreenX) ||
        !ScriptRealInRange(kAction, "m_duration", duration, 0.0f, kMostSeconds))
        return 0;
    // Outside the IQ test the target is min x, so the arrow animates from min x to min x and stays
    // where it is.
    const float x = ResultArrowX(minX, maxX, LastResult(), GameState::Instance()->GetPlayMode() == kPlayModeIqTest);
    // The overlay's x position animates from min x to the result's x over the duration. The
    // ease-out flag picks curve kEaseOutCurve, otherwise curve 0.
    if (BehaviourOverlay* overlay = GetNodeMenuOverlay(ScriptParamNode(entry, kOverlayKey)))
        overlay->AlterFromTo(OverlayProperty::PositionX, &minX, &x, duration, 0.0f,
                             ScriptParam<uint8_t>(entry, kEaseOutKey, 0) ? kEaseOutCurve : 0, 0, false);
    return 0;
}

int IncreaseFinalResult(CFActionListEntry* entry)
{
    // The action is rerun every frame until MarkScriptActionDone below clears the repeat flag.
    MarkScriptActionRepeating(entry);
    int32_t end = ScriptParam<int32_t>(entry, kEndValueKey, kNoValue);
    // On the first frame of a count, the end value is fetched once and written into the record, so
    // later frames count to the same number even if the result source changes.
    if (end == kNoValue)
    {
        end = GameResultToCount();
        SetScriptParam<int32_t>(entry, kEndValueKey, end);
    }
    float duration = ScriptParam<float>(entry, kResultDurationKey, 0.0f);
    if (!ScriptRealInRange("korvo_increase_final_result", "m_duration", duration, 0.0f, kMostSeconds))
        duration = 0.0f; // shows the start value and finishes at once
    // Time advances by one frame step per call and is held within 0..duration. For example, a 2 s
    // duration with 0.5 s steps gives 0.5, 1, 1.5 and 2.
    const float now = std::clamp(ScriptParam<float>(entry, kCurrentTimeKey, 0.0f) + ActionListFrameStep(),
                                 0.0f, std::max(duration, 0.0f));
    SetScriptParam<float>(entry, kCurrentTimeKey, now);
    // In that example t runs 0.25, 0.5, 0.75 and 1, so a linear count from 0 to 120 shows 30, 60,
    // 90 and 120. A zero duration keeps t at 0 and shows the start value.
    const float t = duration > 0.0f ? std::clamp(now / duration, 0.0f, 1.0f) : 0.0f;
    const int32_t value = CountedValue(ScriptParam<int32_t>(entry, kStartValueKey, 0), end, t,
                                       ScriptParam<uint8_t>(entry, kEaseOutKey, 0) != 0);
    char prefix[33];
    // The number is written only when the prefix text is shorter than two characters, and only
    // into an overlay that is a string overlay.
    if (std::char_traits<char>::length(ScriptParamText(entry, kPrefixKey, prefix, sizeof prefix)) < 2)
    {
        BehaviourOverlay* overlay = GetNodeMenuOverlay(ScriptParamNode(entry, kOverlayStringKey));
        if (overlay && overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
            static_cast<BehaviourStringOverlay*>(overlay)->SetTextInt(value);
    }
    // At the end the end value and the clock both return to their start state, so the same record
    // can count again from zero.
    if (now >= duration)
    {
        MarkScriptActionDone(entry);
        SetScriptParam<int32_t>(entry, kEndValueKey, kNoValue);
        SetScriptParam<float>(entry, kCurrentTimeKey, 0.0f);
    }
    return 0;
}

int ConfigureCertificate(CFActionListEntry* entry)
{
    if (LastResult() < 0)
    {
        // No test taken: there is no certificate to show.
        ClearCertificate(ScriptPageSector(entry), "FE_030_04_Certificate_Name", "FE_030_04_Certificate_Date",
                         "FE_030_04_Certificate_Result");
        return 0;
    }
    ProfileCertificate certificate;
    GetFirstUserName(certificate.name, kCertificateNameUnits + 1);
    certificate.date = GetToday();
    certificate.score = LastResult();
    // The certificate gets the first user's name (read into a buffer of kCertificateNameUnits plus
    // one units), today's date and the last result.
    FillCertificate(ScriptPageSector(entry), certificate, "FE_030_04_Certificate_Name",
                    "FE_030_04_Certificate_Date", "FE_030_04_Certificate_Result");
    return 0;
}

} // namespace

uint32_t ResultAdviceTextId(int32_t lastResult)
{
    const uint32_t r = uint32_t(lastResult);
    if (r <= 100)
        return 0x6C14ED7Au;
    if (r <= 120)
        return 0x15DDD553u;
    if (r <= 140)
        return 0xCD8CFDD9u;
    if (r <= 160)
        return 0x3CD61F27u;
    return 0xEE40090Bu;
}

float ResultArrowX(float minX, float maxX, int32_t lastResult, bool inIqTest)
{
    if (!inIqTest)
        return minX;
    // For example, a result of 100 gives (100 - 20) / 160 = 0.5, so the arrow ends halfway.
    // Results of 180 and above give 1, which is max x.
    const float t = std::clamp(float(uint32_t(lastResult) - 20u) / 160.0f, 0.0f, 1.0f);
    return minX + (maxX - minX) * t;
}

int32_t CountedValue(int32_t start, int32_t end, float t, bool easeOut)
{
    // In double and held to the int range: the ends come from world data and may be any ints.
    const double s = start, e = end, tt = std::clamp(double(t), 0.0, 1.0);
    // The ease-out form equals s + (e - s) * tt * (2 - tt), and it is rounded by the added 0.5.
    // The linear form is truncated by the cast. For example, counting 0 to 120 at tt 0.5 shows 90
    // eased and 60 linear.
    const double v = easeOut ? (s - e) * tt * (tt - 2.0) + s + 0.5 : s + (e - s) * tt;
    return int32_t(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

int32_t GameResultToCount()
{
    // Each play mode reads its own result source. An unlisted mode gives kNoValue, which leaves
    // IncreaseFinalResult fetching again on its next frame.
    switch (GameState::Instance()->GetPlayMode())
    {
    case kPlayModeSolo:
        // In solo mode the level's points and bonus are added together.
        return GetLevelResultCheck().GetPoints() + GetLevelResultCheck().GetBonus();
    case kPlayModeCoach:
        return GetCoachResultCheck().GetPoints();
    case kPlayModeIqTest:
        return LastResult();
    default:
        return kNoValue;
    }
}

void RegisterResultScriptHandlers()
{
    // Binds each result action name to its handler function.
    SetGameScriptHandler("korvo_iq_test_set_result_message", SetResultMessage);
    SetGameScriptHandler("korvo_iq_test_move_result_arrow", MoveResultArrow);
    SetGameScriptHandler("korvo_increase_final_result", IncreaseFinalResult);
    SetGameScriptHandler("korvo_iq_test_configure_certificate", ConfigureCertificate);
}
