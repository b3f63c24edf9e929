#pragma once
// Base of everything in an audio-unit view that takes events: it asks for the
// kinds it wants on an event target (a widget) and gets them, translated from
// Qt's events, in HandleEvent. An event it handles goes no further.
#include "VORNv2/CarbonEvent.h"

#include <memory>
#include <vector>

class QObject;
class QWidget;

class CarbonEventHandler {
public:
    CarbonEventHandler();
    virtual ~CarbonEventHandler();
    CarbonEventHandler(const CarbonEventHandler&) = delete;
    CarbonEventHandler& operator=(const CarbonEventHandler&) = delete;

    // Installs the handler on the target for these kinds (adding to earlier ones); locations are
    // given in the coordinates of window (the target itself when null).
    virtual void WantEventTypes(
        QWidget* target, const std::vector<CarbonEvent::Type>& types, QWidget* window = nullptr);
    virtual bool HandleEvent(const CarbonEvent& event) = 0;

    // Removes the installed handler, so that no event reaches this object any more.
    void RemoveEventHandler();
    bool HasEventHandler() const { return !m_filters.empty(); }

private:
    class Filter;
    std::vector<std::unique_ptr<Filter>> m_filters;
};
