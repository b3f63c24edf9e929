#pragma once
// The names by which recording errors and recorded files travel between the recording
// interface and its host.
#include <cstdint>

// The subtype of the application-defined event that carries a recording error to the main
// thread; data 1 is the song's LoopModel, data 2 the error.
inline constexpr std::int16_t LoopRecordingExceptionEvent = 111;
// Posted by the host for each such event; user info {kRecordingExceptionKey: data 2 as a number}.
inline constexpr const char* LoopRecordingException = "Notify a Recording error";
inline constexpr const char* kRecordingExceptionKey = "recording exception";
// A recorded file offered to the host; object: the file's URL; user info "section start" (the
// position in beats) and "model" (the song's LoopModel).
inline constexpr const char* LoopRecordingAddAudioSourceNotification = "Add AudioSource to Timeline";
