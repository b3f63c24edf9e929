/*
 * Turns a mixer into a property list and builds a new mixer from such a list; in both directions
 * the caller receives a newly allocated object.
 */
#include <memory>

#include "Audio/Realtime.h"
#include "Foundation/PropertyList.h"
#include "Mixer/API/InterfaceCall.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/RequireText.h"

OSStatus KVMixerCreateFromSerializedRepresentation(const foundation::PropertyList* plist, KVMixer** outmixer) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] {
        KVRequireText(plist != NULL, paramErr, "plist != NULL", kKVInterfaceSource);
        // The unique_ptr owns the mixer while it is being restored, so a Deserialize that throws
        // leaks nothing and leaves *outmixer as it was.
        auto mixer = std::make_unique<KVMixer>();
        mixer->Deserialize(*plist);
        // Without a place to hand it to, the restored mixer is not kept.
        if (outmixer)
            *outmixer = mixer.release();
    });
}

OSStatus KVMixerCopySerializedRepresentation(KVMixer* mixer, CFPropertyListRef* plistelement) noexcept
{
    return KVInterfaceCall([&] {
        KVRequireText(plistelement != NULL, paramErr, "plistelement != NULL", kKVInterfaceSource);
        *plistelement = new foundation::PropertyList(mixer->Serialize());
    });
}
