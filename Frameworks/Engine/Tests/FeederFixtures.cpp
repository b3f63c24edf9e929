/*
 * Writes WAVE files whose samples encode their own frame numbers, and wraps such a file in an
 * audio section. When a load switch is given, wrappers around the source, its file and its file
 * data pass calls on to the wrapped objects, and the switch takes part only in the isLoaded
 * answer. The wrappers keep a reference to the switch, so it must outlive the section and whatever
 * else holds the source.
 */
#include "Engine/Tests/FeederFixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"

namespace feedertest {

namespace {

// Keeps values below 0.25, and one frame is exactly one step of a 16-bit sample, so frame numbers
// survive each of the sample formats.
constexpr std::int64_t kEncodedPeriod = 8192;

// Appends the lowest count bytes of value, lowest byte first, as WAVE requires: 300 in two bytes
// becomes 44, 1.
void put(std::vector<std::uint8_t>& bytes, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// Delegates to the file's own data, but can claim that nothing is loaded.
class SwitchableFileData : public loop::IFileData {
public:
    SwitchableFileData(loop::IFileDataRef data, LoadSwitch& loadSwitch)
        : m_data(std::move(data))
        , m_switch(loadSwitch)
    {
    }
    void setReadSetup(const loop::FormatInfo& source, std::uint32_t length, std::uint32_t reserved,
        std::uint64_t startOffset, const loop::FormatInfo& destination) override
    {
        m_data->setReadSetup(source, length, reserved, startOffset, destination);
    }
    bool getReadSetup(loop::FormatInfo& source, std::uint32_t& length, std::uint64_t& startOffset,
        loop::FormatInfo& destination) const override
    {
        return m_data->getReadSetup(source, length, startOffset, destination);
    }
    bool isLoaded(std::uint64_t first, std::uint64_t last) const noexcept override
    {
        // The switch can only turn a yes into a no; when it is on, the wrapped data still decides.
        return m_switch.loaded.load() && m_data->isLoaded(first, last);
    }
    // Not tied to the switch: a reader that fetches without relying on isLoaded still gets the
    // true samples.
    const void* getData(std::uint64_t first, std::uint64_t last, std::uint64_t& lastAvailable, bool loadNow) override
    {
        return m_data->getData(first, last, lastAvailable, loadNow);
    }
    void load(std::uint64_t first, std::uint64_t last) override { m_data->load(first, last); }
    std::uint64_t getSampleCount() const noexcept override { return m_data->getSampleCount(); }
    const std::filesystem::path& getPath() const override { return m_data->getPath(); }

private:
    loop::IFileDataRef m_data;
    LoadSwitch& m_switch;
};

class SwitchableFile : public loop::IFile {
public:
    // The data wrapper is made once, so repeated calls of getFileDataRef hand out the same object.
    SwitchableFile(const loop::IFileRef& file, LoadSwitch& loadSwitch)
        : m_file(file)
        , m_data(new SwitchableFileData(file->getFileDataRef(), loadSwitch))
    {
    }
    loop::IFileParserRef getFileParserRef() const override { return m_file->getFileParserRef(); }
    loop::IFileDataRef getFileDataRef() const override { return m_data; }
    const std::filesystem::path& getPath() const override { return m_file->getPath(); }

private:
    loop::IFileRef m_file;
    loop::IFileDataRef m_data;
};

class SwitchableSource : public loop::CMemoryAudioSource {
public:
    // The base class gets the lengths and kind of the wrapped source, so only the file it hands
    // out differs.
    SwitchableSource(const loop::IAudioSourceRef& source, LoadSwitch& loadSwitch)
        : CMemoryAudioSource(source->getLengthInBeats(), source->getLengthInSeconds(), source->getKind())
        , m_file(new SwitchableFile(source->getFile(), loadSwitch))
    {
    }
    loop::IFileRef getFile() const override { return m_file; }

private:
    loop::IFileRef m_file;
};

} // namespace

float encodedSample(std::int64_t frame, int channel)
{
    const float value = float(frame % kEncodedPeriod) / 32768.0f;
    return channel == 0 ? value : -value;
}

// Works only for samples at full gain: frame 100 at half gain would read as frame 50.
std::int64_t decodedFrame(float left) { return std::llround(double(left) * 32768.0); }

void writeEncodedWave(
    const std::filesystem::path& path, std::uint32_t frames, int channels, SampleKind kind, double rate)
{
    const int bytesPerSample = kind == SampleKind::Int16 ? 2 : kind == SampleKind::Int24 ? 3 : 4;
    const std::uint32_t dataBytes = frames * std::uint32_t(channels * bytesPerSample);
    std::vector<std::uint8_t> bytes;
    bytes.insert(bytes.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size leaves out its own first 8 bytes: 4 for the WAVE tag, 24 for the format chunk
    // and 8 for the data header make 36, plus the samples.
    put(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(bytes, 16, 4);
    // Format tag 3 means floating point and 1 means integer PCM.
    put(bytes, kind == SampleKind::Float32 ? 3 : 1, 2);
    put(bytes, std::uint64_t(channels), 2);
    put(bytes, std::uint64_t(rate), 4);
    put(bytes, std::uint64_t(rate) * std::uint64_t(channels * bytesPerSample), 4);
    put(bytes, std::uint64_t(channels * bytesPerSample), 2);
    put(bytes, std::uint64_t(bytesPerSample * 8), 2);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    put(bytes, dataBytes, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const float value = encodedSample(frame, channel);
            if (kind == SampleKind::Float32) {
                std::uint32_t word = 0;
                // Copies the bit pattern, since a cast would convert the number and lose the
                // fraction.
                std::memcpy(&word, &value, 4);
                put(bytes, word, 4);
            } else if (kind == SampleKind::Int24) {
                // Frame 1 becomes 256, the 16-bit value moved up by one byte. Negative values pass
                // through a signed type, so the three low bytes hold their two's complement.
                put(bytes, std::uint32_t(std::int32_t(std::lround(value * 8388608.0f))), 3);
            } else {
                put(bytes, std::uint16_t(std::int16_t(std::lround(value * 32768.0f))), 2);
            }
        }
    }
    // The temporary stream closes at the end of this statement, so the file can be opened as soon
    // as the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

loop::CAudioSectionRef fileSection(const std::filesystem::path& path, LoadSwitch* loadSwitch)
{
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));
    if (loadSwitch)
        source = new SwitchableSource(source, *loadSwitch);
    return loop::CAudioSectionRef(new loop::CAudioSection(source, 0.0, 4.0));
}

} // namespace feedertest
