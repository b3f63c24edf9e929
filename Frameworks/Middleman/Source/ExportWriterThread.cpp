/*
 * Moves rendered audio from the recorder's callback to the export's files, so that the callback
 * neither writes files nor waits. recordData copies each delivery into blocks taken from a fixed
 * pool and queues them; one writer thread takes them out in order, writes them and gives the
 * blocks back. Silence travels as a byte count instead of data. The rendering side calls
 * waitForRoom to let the writer catch up, and finish ends the thread, then writes held silence and
 * padding. A failure on either side sets one shared flag that stops further writing and makes
 * finish answer false.
 */
#include "Middleman/ExportWriterThread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Audio/Realtime.h"

ExportWriterThread::ExportWriterThread(const loop::FormatInfo& format, std::size_t destinations)
    : m_format(format)
    , m_blockCount(std::clamp(destinations * kBlocksPerDestination, kMinimumBlocks, kMaximumBlocks))
    , m_blocks(new std::uint8_t[m_blockCount * kBlockBytes])
    , m_zeros(kBlockBytes, 0)
{
    // A dual-mono delivery is two of the files' frames; each block must hold one.
    if (format.mBytesPerFrame == 0 || format.mChannelsPerFrame == 0 || 2 * format.mBytesPerFrame > kBlockBytes)
        throw std::invalid_argument("ExportWriterThread: the files' format has no usable frame size");
    // Every block starts out free. From here on an index is either in the free queue or held by
    // one filled piece.
    for (std::uint32_t i = 0; i < m_blockCount; ++i)
        m_free.push(i);
    m_freeBlocks.store(int(m_blockCount));
    sem_init(&m_pending, 0, 0);
    // Started last, because run() uses the semaphore and both queues at once.
    m_thread = std::thread([this] { run(); });
}

ExportWriterThread::~ExportWriterThread()
{
    // Set before stop(), so that pieces still queued are dropped instead of written. After
    // finish() this changes nothing, since the thread has already been joined.
    m_discarding.store(true);
    stop();
    sem_destroy(&m_pending);
}

// Without a right writer the delivery goes to left as it is; with one, it is split into two mono
// files. The returned pointer is what recordData expects as its destination, and it stays valid
// while more destinations are added, because each is allocated on its own.
ExportWriterThread::Destination* ExportWriterThread::addDestination(
    loop::IFileWriterRef left, loop::IFileWriterRef right)
{
    NOT_REALTIME;
    auto destination = std::make_unique<Destination>();
    destination->owner = this;
    destination->left = std::move(left);
    destination->right = std::move(right);
    const std::size_t frameBytes = destination->right ? 2 * m_format.mBytesPerFrame : m_format.mBytesPerFrame;
    // Cut to whole frames so that no frame straddles two blocks: with 6-byte pairs, a block of
    // 65536 bytes would carry 65532.
    destination->pieceBytes = kBlockBytes - kBlockBytes % frameBytes;
    m_destinations.push_back(std::move(destination));
    return m_destinations.back().get();
}

void ExportWriterThread::recordData(void* destination, const void* data, SInt32 byteCount)
{
    REALTIME;
    auto& to = *static_cast<Destination*>(destination);
    if (byteCount > 0)
        to.owner->post(to, static_cast<const std::uint8_t*>(data), std::size_t(byteCount));
}

namespace {

bool AllZero(const std::uint8_t* data, std::size_t bytes) noexcept
{
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= bytes; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, as data may not be aligned for a 64-bit
        // read.
        std::memcpy(&word, data + i, sizeof word);
        if (word)
            return false;
    }
    for (; i < bytes; ++i)
        if (data[i])
            return false;
    return true;
}

} // namespace

void ExportWriterThread::post(Destination& destination, const std::uint8_t* data, std::size_t bytes) noexcept
{
    if (!destination.left || m_closed.load(std::memory_order_acquire) || failed())
        return;
    // Silence is only added up here, so a long quiet stretch costs no blocks. Three silent
    // deliveries of 4096 bytes followed by sound become one silence piece of 12288 bytes, then the
    // sound.
    if (AllZero(data, bytes)) {
        destination.silentBytes += bytes;
        return;
    }
    if (destination.silentBytes > 0) {
        // The held silence must be queued ahead of the sound, or the sound would land too early in
        // the file.
        if (!m_filled.push(Piece { &destination, 0, true, destination.silentBytes })) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        destination.silentBytes = 0;
        sem_post(&m_pending);
    }
    while (bytes > 0) {
        const std::optional<std::uint32_t> index = m_free.pop();
        if (!index) {
            // No room: the export fails rather than leave a gap in a file.
            m_failed.store(true, std::memory_order_release);
            return;
        }
        m_freeBlocks.fetch_sub(1, std::memory_order_relaxed);
        const std::size_t piece = std::min(bytes, destination.pieceBytes);
        std::memcpy(block(*index), data, piece);
        m_filled.push(Piece { &destination, *index, false, piece }); // never full: it holds twice the blocks
        sem_post(&m_pending);
        data += piece;
        bytes -= piece;
    }
}

void ExportWriterThread::waitForRoom()
{
    NOT_REALTIME;
    // Waits until half the pool is free, for example 32 of 64 blocks. A write failure ends the
    // wait too, since run() still returns the remaining blocks and notifies.
    const int wanted = int(m_blockCount / 2);
    for (int free = m_freeBlocks.load(std::memory_order_acquire); free < wanted && !failed();
         free = m_freeBlocks.load(std::memory_order_acquire))
        m_freeBlocks.wait(free, std::memory_order_acquire);
}

bool ExportWriterThread::finish(std::uint64_t framesPerFile)
{
    NOT_REALTIME;
    // Everything queued is written before this returns, so the silence and padding below land
    // after the last sound.
    stop();
    // The render has ended and the thread is gone: what is left is written here, this thread taking its place.
    foundation::ThreadKindMark writer(foundation::ThreadKind::Writer);
    for (const auto& destination : m_destinations) {
        if (failed() || !destination->left)
            break;
        writeSilence(*destination, std::exchange(destination->silentBytes, 0));
        // The target is in samples per file, like written. For 1000 stereo frames it is 2000; with
        // 1500 written, 250 frames of silence are added. Zero adds no padding, and a longer file
        // is not shortened.
        const std::uint64_t samples = framesPerFile * m_format.mChannelsPerFrame;
        if (destination->written < samples) {
            const std::uint64_t frameBytes = destination->right ? 2 * m_format.mBytesPerFrame : m_format.mBytesPerFrame;
            writeSilence(*destination, (samples - destination->written) / m_format.mChannelsPerFrame * frameBytes);
        }
    }
    return !failed();
}

void ExportWriterThread::stop()
{
    if (!m_thread.joinable())
        return;
    // Closing comes first so that post() takes nothing more. The extra semaphore post then wakes
    // the thread once with an empty queue, which is its sign to leave.
    m_closed.store(true, std::memory_order_release);
    m_stopping.store(true, std::memory_order_release);
    sem_post(&m_pending);
    m_thread.join();
}

void ExportWriterThread::run()
{
    foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Writer);
    for (;;) {
        while (sem_wait(&m_pending) != 0) { } // interrupted by a signal
        const std::optional<Piece> piece = m_filled.pop();
        if (!piece) {
            if (m_stopping.load(std::memory_order_acquire))
                return;
            continue;
        }
        if (!m_discarding.load(std::memory_order_relaxed))
            write(*piece);
        // A silence piece owns no block; its index 0 is a filler, and returning it would put block
        // 0 in the free queue twice.
        if (piece->silence)
            continue;
        // Returned before it is counted, so that a waiter who sees the new count finds the block
        // in the queue.
        m_free.push(piece->block);
        m_freeBlocks.fetch_add(1, std::memory_order_release);
        m_freeBlocks.notify_all();
    }
}

void ExportWriterThread::write(const Piece& piece)
{
    WRITER_THREAD;
    if (failed())
        return; // the export reports the failure at its next buffer
    Destination& to = *piece.destination;
    if (piece.silence) {
        writeSilence(to, piece.bytes);
        return;
    }
    const std::uint8_t* bytes = block(piece.block);
    try {
        if (!to.right) {
            // Positions and counts are in samples, not bytes: 600 bytes of 6-byte stereo frames
            // are 100 frames, so 200 samples.
            const std::uint64_t count
                = std::uint64_t(piece.bytes) / m_format.mBytesPerFrame * m_format.mChannelsPerFrame;
            to.left->write(bytes, to.written, count);
            to.written += count;
            return;
        }
        // Dual mono: the recorder delivers interleaved pairs; split them into the two files.
        const std::size_t sample = m_format.mBytesPerFrame; // one channel per file
        const std::size_t frames = piece.bytes / (2 * sample);
        m_left.resize(frames * sample);
        m_right.resize(frames * sample);
        for (std::size_t i = 0; i < frames; ++i) {
            std::copy_n(bytes + 2 * i * sample, sample, m_left.data() + i * sample);
            std::copy_n(bytes + (2 * i + 1) * sample, sample, m_right.data() + i * sample);
        }
        to.left->write(m_left.data(), to.written, frames);
        to.right->write(m_right.data(), to.written, frames);
        // Both files share one position, which moves on only after both writes succeed.
        to.written += frames;
    } catch (const std::exception&) {
        m_failed.store(true, std::memory_order_release);
    }
}

void ExportWriterThread::writeSilence(Destination& destination, std::uint64_t bytes)
{
    WRITER_THREAD;
    // In delivered bytes: whole frames of the recorder's format (pairs of the files' samples in dual mono).
    const std::uint64_t frameBytes = destination.right ? 2 * m_format.mBytesPerFrame : m_format.mBytesPerFrame;
    std::uint64_t frames = bytes / frameBytes;
    // The zero buffer is as large as a block, and each file takes at most that much per write. In
    // dual mono, count is frames per file, so 6000 bytes of 6-byte pairs give 1000 zero samples to
    // each.
    const std::uint64_t framesPerBlock = kBlockBytes / m_format.mBytesPerFrame;
    try {
        while (frames > 0 && !failed()) {
            const std::uint64_t count = std::min(frames, framesPerBlock);
            if (!destination.right) {
                const std::uint64_t samples = count * m_format.mChannelsPerFrame;
                destination.left->write(m_zeros.data(), destination.written, samples);
                destination.written += samples;
            } else {
                destination.left->write(m_zeros.data(), destination.written, count);
                destination.right->write(m_zeros.data(), destination.written, count);
                destination.written += count;
            }
            frames -= count;
        }
    } catch (const std::exception&) {
        m_failed.store(true, std::memory_order_release);
    }
}
