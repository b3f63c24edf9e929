#pragma once
// Puts back what a scope changed, however the scope ends, in place of a catch (...) that restores and
// throws again:
//   ScopeExit popFrame([&] { frames.pop_back(); });       always, at the end of the scope
//   ScopeFailure dropTrack([&] { destroy(track); });      only when the scope ends by an exception
// The action must not throw.
#include <exception>
#include <utility>

namespace foundation {

template <class Action> class ScopeExit {
public:
    explicit ScopeExit(Action action)
        : m_action(std::move(action))
    {
    }
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_action;
};

template <class Action> class ScopeFailure {
public:
    explicit ScopeFailure(Action action)
        : m_action(std::move(action))
    {
    }
    ~ScopeFailure()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            m_action();
    }
    ScopeFailure(const ScopeFailure&) = delete;
    ScopeFailure& operator=(const ScopeFailure&) = delete;

private:
    Action m_action;
    // Exceptions already under way when the scope began (a guard inside a destructor that runs while one unwinds).
    int m_exceptions = std::uncaught_exceptions();
};

} // namespace foundation
