/*
 * Wraps a shared movie handle in a reference-counted object, refusing to wrap an empty handle.
 */
#include "Foundation/Movie.h"

namespace foundation {

Movie::Movie(std::shared_ptr<void> movie)
    : m_movie(std::move(movie))
{
}

Ref<Movie> Movie::createWithMovie(std::shared_ptr<void> movie)
{
    if (!movie)
        return nullptr;
    return Ref<Movie>(new Movie(std::move(movie)));
}

} // namespace foundation
