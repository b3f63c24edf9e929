#pragma once
// A value that control threads replace and real-time threads read without
// locking or freeing. Each edit publishes a fresh copy; replaced copies are
// freed by a later edit (or the destructor) once no reader is inside.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

template <class T> class RealtimeSnapshot {
public:
    RealtimeSnapshot()
        : m_current(new T)
    {
    }
    ~RealtimeSnapshot()
    {
        delete m_current.load();
        for (T* old : m_retired)
            delete old;
    }
    RealtimeSnapshot(const RealtimeSnapshot&) = delete;
    RealtimeSnapshot& operator=(const RealtimeSnapshot&) = delete;

    // Holds the current value readable for as long as it lives. Wait-free; never allocates.
    class Reader {
    public:
        explicit Reader(const RealtimeSnapshot& snapshot)
            : m_snapshot(snapshot)
        {
            m_snapshot.m_readers.fetch_add(1);
            m_value = m_snapshot.m_current.load();
        }
        ~Reader() { m_snapshot.m_readers.fetch_sub(1); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const T& operator*() const { return *m_value; }
        const T* operator->() const { return m_value; }

    private:
        const RealtimeSnapshot& m_snapshot;
        const T* m_value;
    };

    // Copies the value, lets edit change the copy and publishes it. Control threads only.
    template <class Edit> void update(Edit&& edit)
    {
        std::lock_guard lock(m_writeMutex);
        T* next = new T(*m_current.load());
        edit(*next);
        m_retired.push_back(m_current.exchange(next));
        if (m_readers.load() == 0)
            freeRetired();
    }

    // A copy of the current value, for control threads.
    T copy() const
    {
        Reader reader(*this);
        return *reader;
    }

    // Waits until no reader holds a replaced value, then frees them. Never call it while holding a Reader.
    void waitForReaders()
    {
        std::lock_guard lock(m_writeMutex);
        while (m_readers.load() != 0)
            std::this_thread::yield();
        freeRetired();
    }

private:
    void freeRetired()
    {
        for (T* old : m_retired)
            delete old;
        m_retired.clear();
    }

    std::atomic<T*> m_current;
    mutable std::atomic<int> m_readers { 0 };
    std::mutex m_writeMutex;
    std::vector<T*> m_retired;
};
