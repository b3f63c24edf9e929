/*
 * Passes each call on to a sound reader that the codec module opens in the constructor, so a movie
 * that cannot be opened fails there, before any decode.
 */
#include "Movie/MovieSoundDecoder.h"

namespace movie {

MovieSoundDecoder::MovieSoundDecoder(const std::filesystem::path& path)
    : m_reader(MovieCodecs::shared().openSound(path))
{
}

MovieSoundDecoder::~MovieSoundDecoder() = default;

double MovieSoundDecoder::sampleRate() const { return m_reader->sampleRate(); }

int MovieSoundDecoder::channels() const { return m_reader->channels(); }

std::uint64_t MovieSoundDecoder::decode(double rate, int channels, const Sink& sink)
{
    return m_reader->decode(rate, channels, sink);
}

} // namespace movie
