#pragma once
// What a probe learns of a movie file.
#include <cstdint>
#include <string>
#include <vector>

namespace movie {

enum class MovieKind {
    kQuickTime, // the QuickTime family: .mov, .mp4, .m4v, .3gp
    kDVStream, // a raw DV stream, which export does not take
    kMPEGVideo, // an elementary MPEG video stream (.m2v)
    kOther,
};

struct SoundTrackInfo {
    int streamIndex = -1;
    double sampleRate = 0.0;
    int channels = 0;
    std::string codecName;
    double durationSeconds = 0.0;
};

struct MovieInfo {
    std::string formatName; // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2" or "dv"
    MovieKind kind = MovieKind::kOther;
    double durationSeconds = 0.0;
    bool hasVideo = false;
    int videoStreamIndex = -1;
    int width = 0;
    int height = 0;
    double frameRate = 0.0; // frames per second of the first video stream; 0 without video
    bool dropFrame = false; // an NTSC rate (30000/1001 or 60000/1001)
    std::string videoCodecName;
    std::vector<SoundTrackInfo> soundTracks; // in stream order; the first is the movie's sound
};

} // namespace movie
