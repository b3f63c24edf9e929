/*
 * Gives the float record its one out-of-line destructor definition.
 */
#include "Engine/Stretch/CStretchFeederPrimitiveFloat.h"

namespace loop {

CStretchFeederPrimitiveFloat::~CStretchFeederPrimitiveFloat() = default;

} // namespace loop
