/*
 * Stores raw pointers in the order of appending, so a controller's number is its index.
 */
#pragma once
// The plug-in's controllers by number; owns them. Entry 0 is the empty slot.
#include <vector>

class CCTRLController;

class CCtrlList {
public:
    CCtrlList() = default;
    ~CCtrlList();
    // A copy would delete the same controllers a second time.
    CCtrlList(const CCtrlList&) = delete;
    CCtrlList& operator=(const CCtrlList&) = delete;

    // The list owns the pointer from here on; it must come from new and not be deleted elsewhere.
    void Append(CCTRLController* controller) { m_controllers.push_back(controller); }
    long GetSize() const { return static_cast<long>(m_controllers.size()); }
    CCTRLController* Get(long index) const
    {
        return index >= 0 && index < GetSize() ? m_controllers[static_cast<std::size_t>(index)] : nullptr;
    }
    CCTRLController* GetLast() const { return m_controllers.empty() ? nullptr : m_controllers.back(); }

private:
    std::vector<CCTRLController*> m_controllers;
};
