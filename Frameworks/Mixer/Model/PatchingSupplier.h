#pragma once
// KVPatchingSupplier: a supplier that wraps another one (its chained supplier)
// and deletes it on destruction when it owns it.
#include "Mixer/Model/Track.h"

class KVPatchingSupplier : public KVTrack::KVAudioSupplier {
public:
    ~KVPatchingSupplier() override
    {
        if (mOwned)
            delete mChainedSupplier;
    }
    // Replaces the reference and the flag only; deletes nothing.
    virtual void SetInputSupplier(KVTrack::KVAudioSupplier* supplier, bool owned)
    {
        mChainedSupplier = supplier;
        mOwned = owned;
    }
    KVTrack::KVAudioSupplier* GetChainedSupplier() const { return mChainedSupplier; }
    bool OwnsChainedSupplier() const { return mOwned; }

protected:
    KVTrack::KVAudioSupplier* mChainedSupplier = nullptr;
    bool mOwned = false;
};
