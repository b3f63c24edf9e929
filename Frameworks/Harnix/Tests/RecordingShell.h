/*
 * A minimal effect that sets up a chosen number of identical level controllers and keeps a log of
 * the calls made to it. Tests set throwInSetup and keyInputs before Setup or a block, drive the
 * shell, then read the logs, which grow over its whole life, except that seen holds just the
 * latest block.
 */
#pragma once
// A shell that records what the framework asks of it, for the protocol tests.
#include "Harnix/Controllers/CCTRLLinear.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <vector>

class RecordingShell : public CPROCFXPlugIn {
public:
    explicit RecordingShell(int controllers = 3, long id = 500)
        : m_controllers(controllers)
    {
        SetPluginInfo("Recording", "Rec", id, 10, 0, 0, 0, "Helper");
    }

    long OnSetup() override
    {
        // Thrown before any controller of its own is made.
        if (throwInSetup)
            throw GSysMemoryException();
        for (int i = 0; i < m_controllers; ++i)
            NewController(new CCTRLLinear("Level", "Lvl", "dB", -12.0f, 12.0f, 24, this, true, "%f", 0), false);
        IndexCtrlList();
        return 0;
    }
    long MaxKeyInputs() override { return keyInputs; }
    void OnExecute(bool muted) override
    {
        mutedBlocks.push_back(muted);
        // The inputs and keys as the kernels would read them.
        seen.assign(m_pCurrentInputs, m_pCurrentInputs + m_lNumInputs * (keyInputs > 0 ? 2 : 1));
        // Writes 1.0 even into muted blocks, so a test can tell whether the output was silenced
        // afterwards.
        for (int c = 0; c < m_lNumOutputs; ++c)
            for (int i = 0; i < m_pCurrentOutputs[c].frames; ++i)
                m_pCurrentOutputs[c].samples[i * m_pCurrentOutputs[c].stride] = 1.0f;
    }
    void ControllerChange(CCTRLController* controller) override
    {
        // A null controller stands for a change of all; single changes are not counted.
        if (!controller)
            ++fullChanges;
    }
    void ControlChange(long index) override { controlChanges.push_back(index); }
    long Event(void* record) override
    {
        // Stored by value, so the log does not depend on the caller's record.
        events.push_back(*static_cast<GEventRecord*>(record));
        return 0;
    }

    bool throwInSetup = false;
    long keyInputs = 0;
    std::vector<SDXfer> seen;
    int fullChanges = 0;
    std::vector<long> controlChanges;
    std::vector<bool> mutedBlocks;
    std::vector<GEventRecord> events;

private:
    int m_controllers;
};
