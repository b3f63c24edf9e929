#pragma once
// Holds a song's recursive lock for a scope (nothing without a song). Edits
// that change what the song holds take it, and so does the sequencer thread
// while it reads the song, so that it never walks a list being changed.
class LoopModel;

class SongLock {
public:
    explicit SongLock(LoopModel* model);
    ~SongLock();
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;

private:
    LoopModel* m_model;
};
