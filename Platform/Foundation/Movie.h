#pragma once
// The views' handle on a movie. It shares the movie layer's handle, so the
// movie lives as long as either side needs it.
#include <memory>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {

class Movie : public Object {
public:
    // Null when there is no movie to show.
    static Ref<Movie> createWithMovie(std::shared_ptr<void> movie);

    void* movie() const noexcept { return m_movie.get(); }

private:
    explicit Movie(std::shared_ptr<void> movie);

    std::shared_ptr<void> m_movie;
};

} // namespace foundation
