#pragma once
// Thrown by the toolkit, the effect shells and their kernels when memory or a
// view cannot be had; a std::bad_alloc so generic out-of-memory handling catches it.
#include <new>

class GSysMemoryException : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};
