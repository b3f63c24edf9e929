#pragma once
// Names of the notifications the application posts on the default centre when it stops or starts
// being the active application, and once when it is about to end.
namespace foundation {

inline constexpr const char* ApplicationWillResignActiveNotification = "NSApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationWillBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";

} // namespace foundation
