/*
 * Observers write into the entries through a pointer to the log, so it must stay at one address
 * while it lives.
 */
#pragma once
// Notes every notification of the given names, in order, while it lives.
#include <string>
#include <vector>

#include "Foundation/Notification.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ObserverToken.h"

namespace tagtest {

class NotificationLog {
public:
    explicit NotificationLog(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            m_tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                name, {}, [this](const foundation::Notification& n) { entries.push_back(n); }));
    }
    std::size_t count(const std::string& name) const
    {
        std::size_t n = 0;
        for (const auto& entry : entries)
            n += entry.name() == name;
        return n;
    }
    // Searches from the newest entry back and gives null when the name never came. The pointer
    // goes stale once another notification is noted or the log is cleared.
    const foundation::Notification* last(const std::string& name) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->name() == name)
                return &*it;
        return nullptr;
    }
    void clear() { entries.clear(); }

    std::vector<foundation::Notification> entries;

private:
    // Declared after the entries and so destroyed first, which ends the observing before the
    // vector goes.
    std::vector<foundation::ObserverToken> m_tokens;
};

} // namespace tagtest
