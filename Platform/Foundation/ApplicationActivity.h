#pragma once
// Names of the notifications the application posts on the default centre when
// it stops or starts being the active application.
namespace foundation {

inline constexpr const char* ApplicationWillResignActiveNotification = "NSApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";

} // namespace foundation
