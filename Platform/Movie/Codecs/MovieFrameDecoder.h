#pragma once
// Finds the frame a movie shows at a given time and converts it to RGBA.
// Times moving forward a little decode on without seeking.
#include <filesystem>
#include <memory>

#include "Movie/MovieCodecs.h"
#include "Movie/MovieFrame.h"

struct AVFrame;

namespace movie {

class MovieInput;
class StreamDecoder;

class MovieFrameDecoder : public MovieCodecs::FrameReader {
public:
    // Throws MovieError (kUnreadable, kDamaged, kUnsupported: no video).
    explicit MovieFrameDecoder(const std::filesystem::path& path);
    ~MovieFrameDecoder() override;
    MovieFrameDecoder(const MovieFrameDecoder&) = delete;
    MovieFrameDecoder& operator=(const MovieFrameDecoder&) = delete;

    MovieFrame frameAt(double seconds) override;

    // RGBA of a decoded picture in any pixel format the library describes.
    static MovieFrame convert(const AVFrame* frame, double time);

private:
    double frameTime(const AVFrame* frame) const;

    std::unique_ptr<MovieInput> m_input;
    std::unique_ptr<StreamDecoder> m_decoder;
    AVFrame* m_current = nullptr; // the last frame decoded
    AVFrame* m_next = nullptr; // decoded but not yet on screen
    bool m_haveCurrent = false;
    bool m_haveNext = false;
    bool m_atEnd = false;
    double m_frameDuration = 1.0 / 25.0;
};

} // namespace movie
