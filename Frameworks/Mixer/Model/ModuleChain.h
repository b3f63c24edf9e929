#pragma once
// KVModuleChain: an ordered insert chain of effect modules inside one graph
// owner's graph. Each effect is preceded by a bypass-through unit of its own
// and the chain ends in one more, its tail; two neighbouring bypass-through
// units form a pair around the effect between them, so an effect is bypassed
// or brought back with a crossfade and without reconnecting the graph.
// Signal order: input -> bypass 0 -> effect 0 -> bypass 1 -> ... -> effect n-1 -> tail.
#include <memory>
#include <vector>

#include "Audio/AudioUnitTypes.h"

class KVGraphOwner;
class KVModule;
namespace foundation {
class PropertyList;
}

class KVModuleChain {
public:
    struct SBypassPair {
        std::unique_ptr<KVModule> mBypassThrough;
        KVModule* mModule;
        bool mBypassed;
    };
    using PairList = std::vector<SBypassPair>;

    static const ComponentDescription& BypassThroughDescription();

    KVModuleChain();
    // Uninstalls when installed, then destroys the effect modules still in the chain.
    virtual ~KVModuleChain();
    KVModuleChain(const KVModuleChain&) = delete;
    KVModuleChain& operator=(const KVModuleChain&) = delete;

    void AddModule(KVModule* module);
    void AddModuleAtIndex(KVModule* module, UInt32 index);
    // Hands the module back to the caller; false when it is not in the chain.
    bool RemoveModule(KVModule* module);
    void MoveModule(KVModule* module, UInt32 inNewIndex);
    UInt32 CountModules() const { return UInt32(mModulePairs.size()); }
    KVModule* GetIndexedModule(UInt32 index) const;
    PairList::iterator FindPairForModule(KVModule* module);

    void BypassModule(KVModule* module, bool bypass, Float64 time);
    bool GetIsModuleBypassed(KVModule* module);
    void BypassEntireChain(bool bypass, Float64 time);
    bool GetIsEntireChainBypassed() const { return mWholeChainBypassed; }

    void Install(KVGraphOwner* owner, KVModule* input);
    void Uninstall();
    void ConnectInputTo(KVModule* input);
    void DisconnectInput();
    void ReconnectInputTo(KVModule* input);
    void DisconnectAllModules();
    void ReconnectModules();
    void ResyncFormatFromInput();

    void MakeBypassPair(KVModule* anUpperModule, KVModule* aLowerModule);
    void BreakBypassPair(KVModule* anUpperModule, KVModule* aLowerModule);
    void BreakAllBypassPairs();
    void PairChangeBypassState(KVModule* anUpperModule, KVModule* aLowerModule, bool bypass, Float64 time);
    void EnterWholeChainBypass(Float64 time);

    Float64 CalculateTimeBasedProperty(AudioUnitPropertyID property);
    void Reset();

    // The chain's entry of a mixer state list: its effect modules in order. Deserialize appends the
    // stored modules.
    foundation::PropertyList Serialize();
    void Deserialize(const foundation::PropertyList& state);

    KVModule* GetTail() const { return mTail.get(); }
    KVModule* GetInputModule() const { return mInputModule; }
    KVGraphOwner* GetGraphOwner() const { return mGraphOwner; }
    bool IsInstalled() const { return mIsInstalled; }
    bool IsConnected() const { return mIsConnected; }

private:
    static std::unique_ptr<KVModule> NewBypassThrough();
    // The bypass-through module below entry i: the next entry's, or the tail for the last.
    KVModule* LowerOf(std::size_t i) const;
    static void DisconnectIfConnected(KVModule* module);

    PairList mModulePairs;
    KVGraphOwner* mGraphOwner = nullptr;
    KVModule* mInputModule = nullptr;
    std::unique_ptr<KVModule> mTail;
    bool mIsInstalled = false;
    bool mIsConnected = false;
    bool mWholeChainBypassed = false;
};
