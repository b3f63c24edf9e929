#pragma once
// A JACK client that records the first channel it is connected to into a
// buffer made beforehand, from the first sample louder than a threshold on
// (so a test can skip the silence and any glide before the settled signal).
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <jack/jack.h>

namespace testsupport {

class JackCapture {
public:
    JackCapture(std::string clientName, std::size_t frames, float threshold = -1.0f);
    ~JackCapture();
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    // Connects the given output port ("client:port") to this client's input. A client started again
    // beside one of its name that did not start is named by the server as the next of that name
    // ("client-01:port"); the port of such a client is taken where none has the name as given.
    bool Connect(const char* source);
    // Frames recorded so far; Samples() holds them once Count() reaches the size asked for.
    std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
    const std::vector<float>& Samples() const { return m_samples; }
    // Where in Samples() the server ran cycles without this client (a busy machine): the frames
    // those cycles carried are lost to it, so the samples on either side were not heard together.
    std::vector<std::size_t> Gaps() const;

private:
    static constexpr int kStarts = 5;

    static int Process(jack_nframes_t frames, void* context);

    std::string m_name;
    float m_threshold;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<float> m_samples;
    std::atomic<std::size_t> m_count { 0 };
    static constexpr std::size_t kGapCapacity = 1024;
    std::size_t m_gaps[kGapCapacity] = {};
    std::atomic<std::size_t> m_gapCount { 0 };
    jack_nframes_t m_next = 0;
    bool m_running = false;
};

} // namespace testsupport
