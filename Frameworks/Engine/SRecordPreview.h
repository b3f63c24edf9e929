#pragma once
// The record preview the preview track's feeders loop while recording: set on a
// control thread, read whole by the render thread.

namespace loop {

struct SRecordPreview {
    bool m_enable = false;
    double m_start = 0.0;
    double m_length = 0.0;
    double m_loopStart = 0.0;
};

} // namespace loop
