/*
 * Builds time slices that start out linked to the given owner, or to none.
 */
#include "Document/LoopTimeslice.h"

LoopTimeslice::LoopTimeslice(foundation::Object* owner)
    : m_owner(owner)
{
}

foundation::Ref<LoopTimeslice> LoopTimeslice::create(foundation::Object* owner)
{
    return foundation::Ref<LoopTimeslice>(new LoopTimeslice(owner));
}
