/*
 * Stands between a recording test and what it cannot steer directly: errors raised on other
 * threads, the writer's pace, the device list, disk space and the bytes of a finished file.
 * WriterGate, ScriptedDevices, FullDisk and SmallDisk undo their effect in their destructors, so
 * their scope in the test decides how long it lasts. The gate and the writers it wraps share one
 * mutex-guarded state, while collected errors are copied out under a lock of their own.
 * ScriptedDevices changes the shared hardware layer and FullDisk limits the whole process, so
 * neither is private to the object that made it.
 */
#include "Verdanel/Tests/RecordingTestSupport.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <sys/resource.h>

#include <sndfile.h>
#include <stdexcept>

#include "Verdanel/Recording/CRecordingException.h"

namespace recordingtest {

void RaisedErrors::callback(zeltrix::CException* exception, void* context)
{
    auto* self = static_cast<RaisedErrors*>(context);
    RaisedError error;
    error.code = exception->getStatus();
    error.text = exception->getMessage();
    // Only a recording exception names a device; for others the field keeps its default of
    // 0xFFFFFFFF.
    if (const auto* recording = dynamic_cast<const loop::CRecordingException*>(exception))
        error.device = recording->getDeviceID();
    // The callback owns the exception, so it is deleted here, after the last read through either
    // pointer.
    delete exception;
    std::lock_guard lock(self->m_mutex);
    self->m_errors.push_back(std::move(error));
}

std::vector<RaisedError> RaisedErrors::all() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::vector<RaisedError> RaisedErrors::withCode(std::int32_t code) const
{
    std::vector<RaisedError> found;
    // Searches the copy made by all(), so the mutex is already free while the codes are compared.
    for (const RaisedError& error : all())
        if (error.code == code)
            found.push_back(error);
    return found;
}

void RaisedErrors::clear()
{
    std::lock_guard lock(m_mutex);
    m_errors.clear();
}

struct WriterGate::State {
    mutable std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
};

namespace {

class GatedFileWriter final : public loop::IFileWriter {
public:
    GatedFileWriter(loop::IFileWriterRef inner, std::shared_ptr<WriterGate::State> state)
        : m_inner(std::move(inner))
        , m_state(std::move(state))
    {
    }
    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override
    {
        {
            // The lock ends with this block, before the inner write, so a slow write never blocks
            // hold() or release(). A write that has passed the gate is not stopped by a later
            // hold().
            std::unique_lock lock(m_state->mutex);
            m_state->opened.wait(lock, [this] { return !m_state->held; });
        }
        m_inner->write(data, firstSample, sampleCount);
    }
    // Closing is not gated: it goes straight through even while the gate is held.
    void close() override { m_inner->close(); }
    bool closeAfterFailure() override { return m_inner->closeAfterFailure(); }

private:
    loop::IFileWriterRef m_inner;
    std::shared_ptr<WriterGate::State> m_state;
};

} // namespace

WriterGate::WriterGate()
    : m_state(std::make_shared<State>())
{
}

WriterGate::~WriterGate() { release(); }

std::function<loop::IFileWriterRef(const loop::IFileWriterRef&)> WriterGate::wrapper()
{
    // The lambda captures the shared state, not the gate itself, so a wrapped writer may outlive
    // the WriterGate.
    return [state = m_state](
               const loop::IFileWriterRef& inner) { return loop::IFileWriterRef(new GatedFileWriter(inner, state)); };
}

void WriterGate::hold()
{
    std::lock_guard lock(m_state->mutex);
    m_state->held = true;
}

void WriterGate::release()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held = false;
    }
    m_state->opened.notify_all();
}

ScriptedDevices::~ScriptedDevices() { removeAll(); }

ScriptedAudioDevice& ScriptedDevices::add(
    AudioDeviceID id, const std::string& name, UInt32 inputs, UInt32 outputs, UInt32 frames)
{
    auto device = std::make_unique<ScriptedAudioDevice>(id, name, inputs, outputs);
    device->SetBufferFrameSize(frames);
    // Taken before the move below, which leaves the unique_ptr empty.
    ScriptedAudioDevice& added = *device;
    if (AudioHardware::Shared().AddDevice(std::move(device)) != noErr)
        throw std::runtime_error("the device " + std::to_string(id) + " is there already");
    // Noted only after the device was accepted, so a refused duplicate ID never makes removeAll()
    // take away somebody else's device.
    m_ids.push_back(id);
    // The change of the device list is heard now, not in the middle of the test.
    AudioHardware::Shared().DeliverEvents();
    return added;
}

void ScriptedDevices::removeAll()
{
    for (AudioDeviceID id : m_ids)
        AudioHardware::Shared().RemoveDevice(id);
    // Forgetting the IDs makes a second call, such as the destructor's after an explicit one,
    // remove nothing.
    m_ids.clear();
    // Whatever the removals set going is heard before the next test starts.
    AudioHardware::Shared().DeliverEvents();
}

FullDisk::FullDisk(std::uint64_t bytes)
{
    struct rlimit limit { };
    getrlimit(RLIMIT_FSIZE, &limit);
    m_limit[0] = limit.rlim_cur;
    m_limit[1] = limit.rlim_max;
    // Ignored before the limit drops, so no write can meet the new limit with the signal still
    // deadly.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; with the hard one kept, an unprivileged process may raise it
    // again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk()
{
    struct rlimit limit { };
    limit.rlim_cur = m_limit[0];
    limit.rlim_max = m_limit[1];
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

SmallDisk::SmallDisk(std::uint64_t bytes)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/tessaryn-small-disk-XXXXXX";
    if (!::mkdtemp(name))
        throw std::runtime_error("no folder for a small disk");
    m_path = name;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    m_mounted = ::mount("tessaryn-small-disk", name, "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Unmounted before the folder is removed; the lazy detach works even if a file on it is still
    // open.
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string aiffChunk(const std::filesystem::path& path, const char id[4])
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Skips the 12 bytes of "FORM", its size and the form type. A chunk then needs 8 bytes for its
    // ID and big-endian size: 00 00 01 02 gives 258.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const auto size = std::uint32_t((std::uint8_t(bytes[at + 4]) << 24) | (std::uint8_t(bytes[at + 5]) << 16)
            | (std::uint8_t(bytes[at + 6]) << 8) | std::uint8_t(bytes[at + 7]));
        if (bytes.compare(at, 4, id, 4) == 0)
            return bytes.substr(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8));
        // Chunk data is padded to an even length that the size leaves out: a size of 5 advances by
        // 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

RecordedFile readRecordedFile(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot open " + path.string());
    RecordedFile recorded;
    recorded.channels = info.channels;
    recorded.rate = info.samplerate;
    recorded.samples.resize(std::size_t(info.frames * info.channels));
    // Counts in frames, not single samples, which is why the buffer above holds frames times
    // channels.
    sf_readf_int(file, recorded.samples.data(), info.frames);
    sf_close(file);
    return recorded;
}

} // namespace recordingtest
