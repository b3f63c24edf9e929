#pragma once
// A stopwatch a unit may own to measure its own work, found by ID in a process-wide registry.
#include <map>
#include <memory>

#include "Zeltrix/CTimer.h"

class CModuleTimer : public zeltrix::CTimer {
public:
    CModuleTimer(int id, const char* name);
    ~CModuleTimer();
    CModuleTimer(const CModuleTimer&) = delete;
    CModuleTimer& operator=(const CModuleTimer&) = delete;

    void start();
    void pause() { zeltrix::CTimer::stop(); }
    double seconds() const { return zeltrix::CTimer::seconds(); }

    int GetID() const { return m_id; }
    const char* GetName() const { return m_name.get(); }
    int GetStarts() const { return m_starts; }

    // The first timer made for an ID while it lives, or null.
    static CModuleTimer* Find(int id);

private:
    static std::map<int, CModuleTimer*>& TimerMap();

    int m_id;
    std::unique_ptr<char[]> m_name;
    int m_starts = 0;
};
