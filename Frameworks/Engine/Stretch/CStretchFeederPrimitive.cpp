/*
 * Gives the 16-bit record its one out-of-line destructor definition.
 */
#include "Engine/Stretch/CStretchFeederPrimitive.h"

namespace loop {

CStretchFeederPrimitive::~CStretchFeederPrimitive() = default;

} // namespace loop
