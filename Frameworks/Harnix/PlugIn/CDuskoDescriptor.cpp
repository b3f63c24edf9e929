/*
 * Copies both names into the descriptor, with a null name stored as empty text, so the caller's
 * strings may go afterwards.
 */
#include "Harnix/PlugIn/CDuskoDescriptor.h"

CDuskoDescriptor::CDuskoDescriptor(const char* longName, const char* shortName, long uniqueID, long typeID,
    bool hasEditor, bool canMono, bool canStereo)
    : m_longName(longName ? longName : "")
    , m_shortName(shortName ? shortName : "")
    , m_lUniqueID(uniqueID)
    , m_lTypeID(typeID)
    , m_bHasEditor(hasEditor)
    , m_bCanMono(canMono)
    , m_bCanStereo(canStereo)
{
}
