/*
 * Defines the destructor once here, so files including the header only reference it.
 */
#include "Engine/CStretchFeederPrimitive.h"

namespace loop {

CStretchFeederPrimitive::~CStretchFeederPrimitive() = default;

} // namespace loop
