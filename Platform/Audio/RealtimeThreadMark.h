#pragma once
// Marks the calling thread as a render thread while alive. A device's I/O thread, an
// audio server's process callback and the manual pull of an offline render hold one
// around each cycle; the real-time checks of Audio/Realtime.h read the mark, and the
// tests' real-time scope sets it too.
class RealtimeThreadMark {
public:
    RealtimeThreadMark() noexcept;
    ~RealtimeThreadMark();
    RealtimeThreadMark(const RealtimeThreadMark&) = delete;
    RealtimeThreadMark& operator=(const RealtimeThreadMark&) = delete;

    // True while the calling thread holds a mark.
    static bool IsMarked() noexcept;

private:
    bool m_wasMarked;
};
