// A 3D button's description.
#include "game/core/NamedStringRecord.h"

namespace
{
// Defaults for the five state slots, which every constructor and assignment puts back.
const char* const kNsrStateNames[kNamedStringStateCount] = {"Idle", "Active", "Pressed", "", ""};
// Out-of-range reads return this by reference, so it must outlive every caller, which a
// namespace-scope string does.
const std::string kNsrNoName;

bool NsrInRange(int32_t i)
{
    return i >= 0 && i < kNamedStringStateCount;
}
} // namespace

// Null names are stored as empty strings.
NamedStringRecord::NamedStringRecord(int32_t id, const char* propName, const char* nodeName)
    : m_id(id), m_propName(propName ? propName : ""), m_nodeName(nodeName ? nodeName : "")
{
    ResetStateNames();
}

NamedStringRecord::NamedStringRecord(const NamedStringRecord& other)
    : m_id(other.m_id), m_propName(other.m_propName), m_nodeName(other.m_nodeName)
{
    // State names are not copied, so a record whose Pressed name was changed copies as one with
    // the default Pressed.
    ResetStateNames();
}

NamedStringRecord& NamedStringRecord::operator=(const NamedStringRecord& other)
{
    m_id = other.m_id;
    m_propName = other.m_propName;
    m_nodeName = other.m_nodeName;
    ResetStateNames();
    return *this;
}

void NamedStringRecord::ResetStateNames()
{
    for (int32_t i = 0; i < kNamedStringStateCount; ++i)
        m_stateNames[i] = kNsrStateNames[i];
}

void NamedStringRecord::SetStateName(int32_t i, const char* name)
{
    if (NsrInRange(i))
        m_stateNames[i] = name ? name : "";
}

const std::string& NamedStringRecord::GetStateName(int32_t i) const
{
    return NsrInRange(i) ? m_stateNames[i] : kNsrNoName;
}

void NamedStringRecord::ClearStateName(int32_t i)
{
    if (NsrInRange(i))
        m_stateNames[i].clear();
}

void NamedStringRecord::ClearStateNames()
{
    // Clears all five names, the defaults included, whereas ResetStateNames restores them.
    for (std::string& name : m_stateNames)
        name.clear();
}
