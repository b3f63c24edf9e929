#include "AudioUnitBase/AUInlineOutputElement.h"

// The base constructor allocated as a bus that needs space; give that back.
AUInlineOutputElement::AUInlineOutputElement(AUBase* audioUnit)
    : AUOutputElement(audioUnit)
{
    DeallocateBuffer();
    AllocateBuffer();
}
