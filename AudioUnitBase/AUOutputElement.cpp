/*
 * Allocates at construction and again after each stored format.
 */
#include "AudioUnitBase/AUOutputElement.h"

AUOutputElement::AUOutputElement(AUBase* audioUnit)
    : AUIOElement(audioUnit)
{
    // NeedsBufferSpace resolves to this class's version here, even while a derived bus is being
    // built.
    AllocateBuffer();
}

OSStatus AUOutputElement::SetStreamFormat(const CAStreamBasicDescription& format)
{
    OSStatus status = AUIOElement::SetStreamFormat(format);
    if (status == noErr)
        AllocateBuffer();
    return status;
}
