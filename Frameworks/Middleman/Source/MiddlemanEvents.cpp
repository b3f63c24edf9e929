/*
 * Turns each report into an application event; the model travels as a plain integer made from its
 * pointer, which keeps nothing alive.
 */
#include "Middleman/MiddlemanEvents.h"

#include "Foundation/ApplicationEvent.h"
#include "Foundation/ApplicationEventQueue.h"

void MiddlemanEvents::post(std::int16_t subtype, const LoopModel* model, std::intptr_t data1, std::intptr_t data2)
{
    foundation::ApplicationEventQueue::applicationQueue().postEvent(
        foundation::ApplicationEvent(subtype, data1, data2, reinterpret_cast<std::intptr_t>(model)), false);
}
