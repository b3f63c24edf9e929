#pragma once
// KVPatchingSupplier: a supplier that wraps another one (its chained supplier)
// and deletes it on destruction when it owns it.
#include "Mixer/Model/AudioSupplier.h"

class KVPatchingSupplier : public KVAudioSupplier {
public:
    ~KVPatchingSupplier() override
    {
        if (mOwned)
            delete mChainedSupplier;
    }
    // Replaces the reference and the flag only; deletes nothing.
    virtual void SetInputSupplier(KVAudioSupplier* supplier, bool owned)
    {
        mChainedSupplier = supplier;
        mOwned = owned;
    }
    KVAudioSupplier* GetChainedSupplier() const { return mChainedSupplier; }
    bool OwnsChainedSupplier() const { return mOwned; }

protected:
    KVAudioSupplier* mChainedSupplier = nullptr;
    bool mOwned = false;
};
