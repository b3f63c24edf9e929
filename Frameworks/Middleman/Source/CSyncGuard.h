#pragma once
// The song's lock, then the engine's: the sequencer asks for the tempo while it holds the song's lock, so
// this is the one order, and what the engine reads of the song is not being changed meanwhile. A Guard
// within another on one thread keeps to the outer one's song.
#include <mutex>
#include <utility>

#include "Document/LoopModel.h"
#include "Document/SongLock.h"
#include "Middleman/CSync.h"

class CSync::Guard {
public:
    explicit Guard(CSync& sync)
        : m_sync(sync)
        , m_song(t_depth > 0 ? sync.m_lockedSong : sync.hostSong())
        , m_songLock(m_song.get())
        , m_lock(sync.m_mutex)
        , m_outer(std::exchange(sync.m_lockedSong, m_song))
    {
        ++t_depth;
    }
    ~Guard()
    {
        --t_depth;
        m_sync.m_lockedSong = std::move(m_outer);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    static inline thread_local int t_depth = 0;

    CSync& m_sync;
    foundation::Ref<LoopModel> m_song;
    SongLock m_songLock;
    std::lock_guard<std::recursive_mutex> m_lock;
    foundation::Ref<LoopModel> m_outer;
};
