#pragma once
// Decodes one stream of an opened movie frame by frame, reading the packets
// it needs. Damaged packets are skipped; a read error or too many damaged
// packets in a row end the decoding with MovieError (kDamaged).
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace movie {

class MovieInput;

class StreamDecoder {
public:
    // Throws MovieError (kUnsupported) when no decoder exists for the stream.
    StreamDecoder(MovieInput& input, int streamIndex);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // The next decoded frame into frame; false at the end of the stream.
    bool nextFrame(AVFrame* frame);
    // Moves to the key frame at or before the time (in the stream's time base).
    void seek(std::int64_t timestamp);

    AVCodecContext* context() const { return m_codec; }
    int streamIndex() const { return m_stream; }
    // Seconds of a timestamp of the stream.
    double secondsOf(std::int64_t timestamp) const;
    std::int64_t timestampOf(double seconds) const;

private:
    MovieInput& m_input;
    int m_stream;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_draining = false;
    bool m_finished = false;
};

} // namespace movie
