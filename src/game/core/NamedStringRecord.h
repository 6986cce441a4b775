// A 3D button's description: its id, the model its prop is made from, the node of the page that holds
// it, and five state names that every record holds as "Idle", "Active", "Pressed", "", "".
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kNamedStringStateCount = 5;

class NamedStringRecord
{
  public:
    NamedStringRecord(int32_t id, const char* propName, const char* nodeName);
    // Takes the id and both names; the state names go back to the five above whatever the source held.
    NamedStringRecord(const NamedStringRecord& other);
    NamedStringRecord& operator=(const NamedStringRecord& other);

    int32_t GetId() const { return m_id; }
    const std::string& GetPropName() const { return m_propName; }
    const std::string& GetNodeName() const { return m_nodeName; }

    // State i of 0..4; other indices are ignored (read as "").
    void SetStateName(int32_t i, const char* name);
    const std::string& GetStateName(int32_t i) const;
    void ClearStateName(int32_t i);
    void ClearStateNames();

  private:
    void ResetStateNames();

    int32_t m_id;
    std::string m_propName;
    std::string m_nodeName;
    std::string m_stateNames[kNamedStringStateCount];
};
