/*
 * Keeps an ordered list of entries, each a bypass-through unit with its effect, and makes the
 * graph follow that list. Inserting, removing or moving changes the list first; on an installed
 * chain ReconnectModules then rebuilds connections, bypass links and bypass states from it.
 * ResyncFormatFromInput carries the input's format down the same path after an insertion or a
 * move. Effects are held as raw pointers that the destructor deletes unless RemoveModule has
 * handed them back. Each entry's bypass flag is kept apart from the whole-chain flag, so leaving
 * whole-chain bypass brings back every effect's own state.
 */
#include "Mixer/Model/ModuleChain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/GraphEditScope.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/StageFormats.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

const char* const kModuleChainSource = "Model/ModuleChain";

// An inner bypass-through unit belongs to two pairs, so it needs two switches: parameter 0 for the
// effect below it and parameter 1 for the effect above it. With two effects, bypass 1 gets
// parameter 0 when effect 1 changes and parameter 1 when effect 0 does. The first unit is only
// ever an upper one and the tail only a lower one.
constexpr AudioUnitParameterID kUpperBypassParameter = 0;
constexpr AudioUnitParameterID kLowerBypassParameter = 1;

} // namespace

const ComponentDescription& KVModuleChain::BypassThroughDescription()
{
    static const ComponentDescription description { kAudioUnitType_Mixer, kBypassThroughSubtype,
        kBuiltInUnitManufacturer, 0, 0 };
    return description;
}

std::unique_ptr<KVModule> KVModuleChain::NewBypassThrough()
{
    auto module = std::make_unique<KVModule>();
    module->Initialize(BypassThroughDescription());
    return module;
}

KVModuleChain::KVModuleChain()
    : mTail(NewBypassThrough())
{
}

KVModuleChain::~KVModuleChain()
{
    // Uninstalling first clears mIsInstalled, so RemoveModule then skips the rewiring it would
    // otherwise do for each effect. The effect's pointer is copied out because RemoveModule erases
    // the entry that holds it.
    try {
        if (mIsInstalled)
            Uninstall();
        while (!mModulePairs.empty()) {
            KVModule* module = mModulePairs.front().mModule;
            RemoveModule(module);
            delete module;
        }
    } catch (const KVError&) {
        // The graph refused a step of the teardown; the modules still go.
        for (SBypassPair& pair : mModulePairs)
            delete pair.mModule;
    }
}

KVModule* KVModuleChain::LowerOf(std::size_t i) const
{
    // With three entries, 0 gives the bypass-through of entry 1 and 2 gives the tail. The answer
    // depends on the current order, so callers that erase or move entries must ask before they do
    // so.
    return i + 1 < mModulePairs.size() ? mModulePairs[i + 1].mBypassThrough.get() : mTail.get();
}

void KVModuleChain::DisconnectIfConnected(KVModule* module)
{
    if (module->IsConnected())
        module->DisconnectInput();
}

KVModuleChain::PairList::iterator KVModuleChain::FindPairForModule(KVModule* module)
{
    // Matches by pointer. The iterator is valid only until the next insertion or erasure, and
    // equals end() for a module that is not in the chain.
    return std::find_if(
        mModulePairs.begin(), mModulePairs.end(), [module](const SBypassPair& pair) { return pair.mModule == module; });
}

KVModule* KVModuleChain::GetIndexedModule(UInt32 index) const
{
    KVRequire(index < this->CountModules(), paramErr, kModuleChainSource);
    return mModulePairs[index].mModule;
}

void KVModuleChain::AddModule(KVModule* module) { AddModuleAtIndex(module, CountModules()); }

void KVModuleChain::AddModuleAtIndex(KVModule* module, UInt32 index)
{
    std::unique_ptr<KVModule> bypass = NewBypassThrough();
    // An index equal to the count is allowed and appends; AddModule relies on this.
    KVRequireText(index <= CountModules(), paramErr, "index < this->CountModules()", kModuleChainSource);
    KVModule* b = bypass.get();
    // From here the chain is responsible for deleting the effect. The entry starts with its own
    // bypass flag off, even when the whole chain is bypassed.
    mModulePairs.insert(mModulePairs.begin() + index, SBypassPair { std::move(bypass), module, false });
    if (mIsInstalled) {
        KVGraphEditScope scope(mGraphOwner, true);
        // Both are installed without an upstream module, because ReconnectModules makes their
        // connections from the list, which already holds the new entry.
        b->Install(mGraphOwner, NULL);
        module->Install(mGraphOwner, NULL);
        ReconnectModules();
        ResyncFormatFromInput();
    }
    // The unit made its channel kernels when the edit ended; values given before them went nowhere.
    if (mIsInstalled)
        KVRefreshParameterValues(module);
    if (mWholeChainBypassed)
        EnterWholeChainBypass(0.0);
}

bool KVModuleChain::RemoveModule(KVModule* module)
{
    auto found = FindPairForModule(module);
    if (found == mModulePairs.end())
        return false;
    const std::size_t position = std::size_t(found - mModulePairs.begin());
    std::unique_ptr<KVModule> bypass;
    {
        KVGraphEditScope scope(mGraphOwner, true);
        // Must come before the erasure, while LowerOf still finds the unit that shares this pair.
        // If the first entry leaves, no later MakeBypassPair overwrites that unit's link, so it
        // has to be cleared here.
        BreakBypassPair(found->mBypassThrough.get(), LowerOf(position));
        if (mIsInstalled) {
            DisconnectIfConnected(module);
            DisconnectIfConnected(found->mBypassThrough.get());
        }
        // The bypass-through is moved out so that it survives the erasure and can still be
        // unhooked and uninstalled below. Being declared outside the edit scope, it is destroyed
        // only after that scope has closed.
        bypass = std::move(found->mBypassThrough);
        mModulePairs.erase(found);
        if (mIsInstalled) {
            ReconnectModules();
            // Only the leaving modules' timed values go (their uninstalling drops them); the rest of
            // the graph keeps what is scheduled for it.
            bypass->GetRenderHookTracker().RemoveHook(&mGraphOwner->GetParameterEventQueue());
            module->GetRenderHookTracker().RemoveHook(&mGraphOwner->GetParameterEventQueue());
            module->Uninstall();
            bypass->Uninstall();
        }
    }
    return true;
}

void KVModuleChain::MoveModule(KVModule* module, UInt32 inNewIndex)
{
    KVRequire(inNewIndex < this->CountModules(), paramErr, kModuleChainSource);
    auto found = FindPairForModule(module);
    KVRequire(found != mModulePairs.end(), paramErr, kModuleChainSource);
    if (std::size_t(found - mModulePairs.begin()) == inNewIndex)
        return;
    // Links are cleared while the list still has its old order, since LowerOf finds each lower
    // unit by position. ReconnectModules makes the new ones.
    BreakAllBypassPairs();
    SBypassPair entry = std::move(*found);
    mModulePairs.erase(found);
    // The index is the final position, counted after the entry has been taken out: moving A to 2
    // in A, B, C leaves B, C, and inserting at 2 gives B, C, A.
    mModulePairs.insert(
        mModulePairs.begin() + std::min<std::size_t>(inNewIndex, mModulePairs.size()), std::move(entry));
    if (mIsInstalled) {
        KVGraphEditScope scope(mGraphOwner, true);
        // Old connections must all go first, or a move could close a loop while rewiring. If A, B
        // becomes B, A, A's bypass-through would be fed from B while B's was still fed from A.
        DisconnectAllModules();
        ReconnectModules();
        ResyncFormatFromInput();
    }
}

void KVModuleChain::Install(KVGraphOwner* owner, KVModule* input)
{
    KVRequireText(!mIsInstalled, paramErr, "! mIsInstalled", kModuleChainSource);
    mGraphOwner = owner;
    for (SBypassPair& pair : mModulePairs) {
        pair.mBypassThrough->Install(owner, NULL);
        pair.mModule->Install(owner, NULL);
    }
    mTail->Install(owner, NULL);
    if (input)
        ConnectInputTo(input);
    mIsInstalled = true;
}

void KVModuleChain::Uninstall()
{
    KVRequireText(mIsInstalled, paramErr, "mIsInstalled", kModuleChainSource);
    if (mIsConnected)
        DisconnectInput();
    mTail->Uninstall();
    // Takes the modules out in the reverse of the order in which Install put them in.
    for (auto pair = mModulePairs.rbegin(); pair != mModulePairs.rend(); ++pair) {
        pair->mModule->Uninstall();
        pair->mBypassThrough->Uninstall();
    }
    mGraphOwner = nullptr;
    mIsInstalled = false;
}

void KVModuleChain::ConnectInputTo(KVModule* that)
{
    KVRequireText(!mIsConnected, paramErr, "! mIsConnected", kModuleChainSource);
    KVRequire(that->IsInstalled(), paramErr, kModuleChainSource);
    // Set before ReconnectModules, which reads it to feed the top of the chain.
    mInputModule = that;
    ReconnectModules();
    mIsConnected = true;
}

void KVModuleChain::DisconnectInput()
{
    KVRequireText(mIsConnected, paramErr, "mIsConnected", kModuleChainSource);
    // Drops the connections inside the chain as well as the one to the input. The modules stay
    // installed, and a later ConnectInputTo wires everything again.
    for (SBypassPair& pair : mModulePairs) {
        DisconnectIfConnected(pair.mBypassThrough.get());
        DisconnectIfConnected(pair.mModule);
    }
    DisconnectIfConnected(mTail.get());
    mIsConnected = false;
    mInputModule = nullptr;
}

void KVModuleChain::ReconnectInputTo(KVModule* input)
{
    KVGraphEditScope scope(mGraphOwner, false);
    // ConnectInputTo refuses a connected chain, so the old input has to be dropped first.
    if (mIsConnected)
        DisconnectInput();
    ConnectInputTo(input);
}

void KVModuleChain::DisconnectAllModules()
{
    KVGraphEditScope scope(mGraphOwner, false);
    DisconnectIfConnected(mTail.get());
    for (SBypassPair& pair : mModulePairs) {
        DisconnectIfConnected(pair.mModule);
        DisconnectIfConnected(pair.mBypassThrough.get());
    }
}

void KVModuleChain::ReconnectModules()
{
    KVGraphEditScope scope(mGraphOwner, mGraphOwner != nullptr);
    KVModule* next = mTail.get();
    // Walks from the tail upwards, with next being the bypass-through below the current entry.
    // After the loop it is the topmost unit, or the tail when the chain is empty, so an empty
    // chain passes its input straight to the tail.
    for (std::size_t i = mModulePairs.size(); i-- > 0;) {
        SBypassPair& pair = mModulePairs[i];
        next->ReconnectInputTo(pair.mModule);
        pair.mModule->ReconnectInputTo(pair.mBypassThrough.get());
        MakeBypassPair(pair.mBypassThrough.get(), next);
        // The bypass state is sent again for each remade pair, at the start of the next buffer.
        // Either flag is enough to keep the effect bypassed.
        PairChangeBypassState(pair.mBypassThrough.get(), next, pair.mBypassed || mWholeChainBypassed, 0.0);
        next = pair.mBypassThrough.get();
    }
    if (mInputModule)
        next->ReconnectInputTo(mInputModule);
}

void KVModuleChain::ResyncFormatFromInput()
{
    // Without an input there is no format to follow; owners never leave an installed chain so.
    if (!mInputModule)
        return;
    KVModule* prev = mInputModule;
    {
        KVGraphEditScope scope(mGraphOwner, true);
        // Goes downstream because each format is read from the unit before, which must already
        // have its final one. The bypass-through's output is read back after setting, so the
        // effect gets the format that unit really reports.
        for (SBypassPair& pair : mModulePairs) {
            KVModule* b = pair.mBypassThrough.get();
            b->ReconnectInputTo(prev);
            AudioStreamBasicDescription format = prev->GetOutputFormat();
            b->SetInputFormat(format);
            b->SetOutputFormat(format);
            pair.mModule->ReconnectInputTo(b);
            format = b->GetOutputFormat();
            pair.mModule->SetInputFormat(format);
            pair.mModule->SetOutputFormat(format);
            prev = pair.mModule;
        }
    }
    mTail->ReconnectInputTo(prev);
    mTail->ResyncFormatFromInput();
}

void KVModuleChain::MakeBypassPair(KVModule* anUpperModule, KVModule* aLowerModule)
{
    KVRequire(anUpperModule != NULL, paramErr, kModuleChainSource);
    KVRequire(aLowerModule != NULL, paramErr, kModuleChainSource);
    AudioUnit anUpperUnit = anUpperModule->GetUnit();
    AudioUnit aLowerUnit = aLowerModule->GetUnit();
    KVRequire(anUpperUnit != NULL, paramErr, kModuleChainSource);
    KVRequire(aLowerUnit != NULL, paramErr, kModuleChainSource);
    UInt32 aDataSize = 0;
    Boolean aDataIsWritable = false;
    OSStatus aResult = AudioUnitGetPropertyInfo(
        anUpperUnit, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &aDataSize, &aDataIsWritable);
    KVRequire(aResult == noErr, aResult, kModuleChainSource);
    KVRequire(aDataIsWritable, kAudioUnitErr_PropertyNotWritable, kModuleChainSource);
    // The link is copied as plain bytes from the upper unit to the lower one, with the size the
    // upper unit reports, so its contents do not matter here.
    std::vector<UInt8> data(aDataSize);
    aResult = AudioUnitGetProperty(
        anUpperUnit, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, data.data(), &aDataSize);
    KVRequire(aResult == noErr, aResult, kModuleChainSource);
    aResult = AudioUnitSetProperty(
        aLowerUnit, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, data.data(), aDataSize);
    KVRequire(aResult == noErr, aResult, kModuleChainSource);
}

void KVModuleChain::BreakBypassPair(KVModule*, KVModule* aLowerModule)
{
    // A module without a unit has no link to clear, so this returns quietly where MakeBypassPair
    // would raise. Only the lower unit is written, since that is where MakeBypassPair stores the
    // link.
    if (!aLowerModule || !aLowerModule->GetUnit())
        return;
    AudioUnit aLowerUnit = aLowerModule->GetUnit();
    UInt32 aDataSize = 0;
    Boolean aDataIsWritable = false;
    OSStatus aResult = AudioUnitGetPropertyInfo(
        aLowerUnit, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &aDataSize, &aDataIsWritable);
    KVRequire(aResult == noErr, aResult, kModuleChainSource);
    KVRequire(aDataIsWritable, kAudioUnitErr_PropertyNotWritable, kModuleChainSource);
    KVRequire(aDataSize >= 4, kAudioUnitErr_InvalidPropertyValue, kModuleChainSource);
    std::vector<UInt8> zeros(aDataSize, 0);
    aResult = AudioUnitSetProperty(
        aLowerUnit, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, zeros.data(), aDataSize);
    KVRequire(aResult == noErr, aResult, kModuleChainSource);
}

void KVModuleChain::BreakAllBypassPairs()
{
    for (std::size_t i = 0; i < mModulePairs.size(); ++i)
        BreakBypassPair(mModulePairs[i].mBypassThrough.get(), LowerOf(i));
}

void KVModuleChain::PairChangeBypassState(KVModule* anUpperModule, KVModule* aLowerModule, bool bypass, Float64 time)
{
    const Float32 value = bypass ? 1.0f : 0.0f;
    // Offsets count frames into the next buffer; an earlier time means its start.
    const Float64 nearest = std::round(time);
    // A time of 2.5 gives offset 3, and -7 gives 0. The upper clamp keeps the conversion within
    // UInt32, because converting a larger value would be undefined.
    const UInt32 offset = nearest > 0.0 ? UInt32(std::min(nearest, 4294967295.0)) : 0;
    // Both units get the same value at the same offset, so the two halves of the pair switch on
    // the same frame.
    anUpperModule->SetParameterValue(kUpperBypassParameter, kAudioUnitScope_Global, 0, value, offset);
    aLowerModule->SetParameterValue(kLowerBypassParameter, kAudioUnitScope_Global, 0, value, offset);
}

void KVModuleChain::EnterWholeChainBypass(Float64 time)
{
    for (std::size_t i = 0; i < mModulePairs.size(); ++i)
        PairChangeBypassState(mModulePairs[i].mBypassThrough.get(), LowerOf(i), true, time);
}

void KVModuleChain::BypassModule(KVModule* module, bool bypass, Float64 time)
{
    auto found = FindPairForModule(module);
    KVRequire(found != mModulePairs.end(), paramErr, kModuleChainSource);
    // The flag is stored even while the whole chain is bypassed; the units are then left alone,
    // and BypassEntireChain applies the choice when it lifts the bypass.
    found->mBypassed = bypass;
    if (!mWholeChainBypassed)
        PairChangeBypassState(
            found->mBypassThrough.get(), LowerOf(std::size_t(found - mModulePairs.begin())), bypass, time);
}

bool KVModuleChain::GetIsModuleBypassed(KVModule* module)
{
    auto found = FindPairForModule(module);
    KVRequire(found != mModulePairs.end(), paramErr, kModuleChainSource);
    return found->mBypassed;
}

void KVModuleChain::BypassEntireChain(bool bypass, Float64 time)
{
    if (bypass == mWholeChainBypassed || mModulePairs.empty())
        return;
    if (bypass) {
        EnterWholeChainBypass(time);
    } else {
        // Effects bypassed on their own are skipped, as their units already hold the bypassed
        // value and must keep it.
        for (std::size_t i = 0; i < mModulePairs.size(); ++i)
            if (!mModulePairs[i].mBypassed)
                PairChangeBypassState(mModulePairs[i].mBypassThrough.get(), LowerOf(i), false, time);
    }
    mWholeChainBypassed = bypass;
}

Float64 KVModuleChain::CalculateTimeBasedProperty(AudioUnitPropertyID property)
{
    // The entries run in series, so their times add up; with no entries the result is 0.
    Float64 total = 0.0;
    for (SBypassPair& pair : mModulePairs)
        total += pair.mBypassThrough->CalculateTimeBasedProperty(property)
            + pair.mModule->CalculateTimeBasedProperty(property);
    return total;
}

void KVModuleChain::Reset()
{
    for (SBypassPair& pair : mModulePairs) {
        pair.mBypassThrough->Reset();
        pair.mModule->Reset();
    }
    mTail->Reset();
}
