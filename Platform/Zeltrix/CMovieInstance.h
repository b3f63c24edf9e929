#pragma once
// Carries the platform movie of a video source through shared references.
// The movie layer decides what the handle points to and how it is freed.
#include <memory>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace zeltrix {

class CMovieInstance : public CSharedObject {
public:
    CMovieInstance() = default;
    explicit CMovieInstance(std::shared_ptr<void> movie)
        : m_movie(std::move(movie))
    {
    }

    void* getMovie() const noexcept { return m_movie.get(); }
    const std::shared_ptr<void>& getMovieHandle() const noexcept { return m_movie; }

private:
    std::shared_ptr<void> m_movie;
};

using CMovieInstanceRef = CSharedObjectRef<CMovieInstance>;

} // namespace zeltrix
