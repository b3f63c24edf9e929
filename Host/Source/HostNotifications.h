#pragma once
// Notifications the host's document posts for its windows, in a header of their own so that a window
// can listen without knowing the document.

// Posted by the host's document after it changed a row's effects (added, removed or moved);
// object: the song's LoopModel.
inline constexpr const char* HostDidChangeEffectsNotification = "Host Did Change Effects";
