#pragma once
// For tests of code that posts through the distributed notification centre (linking Foundation).
#include <string>

#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/WaitUntil.h"

namespace testsupport {

// Delivers on the pumped main thread everything posted to the centre so far, real-time posts included:
// one delivery hands out the posts queued before a marker together with the marker, so once the marker
// arrives nothing posted earlier is still on its way. Answers false if the marker never came.
inline bool deliverPostedNotifications(
    foundation::DistributedNotificationCenter& center, foundation::PumpedMainThread& mainThread)
{
    static const std::string kMarker = "TestSupport: everything posted before this";
    bool arrived = false;
    auto token = center.addObserver(kMarker, {}, [&](const foundation::Notification&) { arrived = true; });
    center.post(kMarker);
    return mainThread.runUntil([&] { return arrived; }, kPatience);
}

} // namespace testsupport
