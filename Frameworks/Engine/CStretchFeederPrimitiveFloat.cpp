/*
 * Keeps the destructor's one definition out of the header its users include.
 */
#include "Engine/CStretchFeederPrimitiveFloat.h"

namespace loop {

CStretchFeederPrimitiveFloat::~CStretchFeederPrimitiveFloat() = default;

} // namespace loop
