/*
 * Answers a string literal, so reporting the failure allocates nothing.
 */
#include "Strennic/Core/GSysMemoryException.h"

const char* GSysMemoryException::what() const noexcept { return "out of memory"; }
