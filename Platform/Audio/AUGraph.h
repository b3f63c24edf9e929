#pragma once
// Processing graphs: a set of audio units (nodes) and the connections between
// them, with at most one output unit at its head that pulls the rest. Nodes
// get their units when the graph is open. Connections made or broken are
// pending until AUGraphUpdate or AUGraphInitialize commits them; the units carry
// the graph's connections only while it is initialized, so stream formats can
// be changed freely between AUGraphUninitialize and AUGraphInitialize. A node
// leaves at once, with every connection to or from it.
// A graph without an output node is normal: another graph pulls it through a
// direct connection of its units, and then both should share one render gate.
// Every structural change holds the graph's render gate, and units are closed
// under it, so a render cycle never meets half an edit.
#include "Audio/AudioUnitTypes.h"

class AudioRenderGate;

struct OpaqueAUGraph;
using AUGraph = OpaqueAUGraph*;
using AUNode = SInt32;

enum : OSStatus {
    kAUGraphErr_NodeNotFound = -10860,
    kAUGraphErr_InvalidConnection = -10861,
    kAUGraphErr_OutputNodeErr = -10862,
    kAUGraphErr_CannotDoInCurrentContext = -10863,
    kAUGraphErr_InvalidAudioUnit = -10864,
};

OSStatus NewAUGraph(AUGraph* outGraph);
// Closes the graph when open, then frees it.
OSStatus DisposeAUGraph(AUGraph inGraph);

// Opening opens the unit of every node; closing closes them.
OSStatus AUGraphOpen(AUGraph inGraph);
OSStatus AUGraphClose(AUGraph inGraph);
// Initializing commits pending changes and initializes every unit; it opens a closed graph first.
OSStatus AUGraphInitialize(AUGraph inGraph);
// Uninitializes every unit and breaks the graph's connections on them (the graph keeps them
// for the next initialization). A running graph keeps its running state: its cycles are silent meanwhile.
OSStatus AUGraphUninitialize(AUGraph inGraph);

// The class data of the original call shape is not used.
OSStatus AUGraphNewNode(AUGraph inGraph, const ComponentDescription* inDescription, UInt32 inClassDataSize,
    const void* inClassData, AUNode* outNode);
OSStatus AUGraphRemoveNode(AUGraph inGraph, AUNode inNode);
OSStatus AUGraphGetNodeCount(AUGraph inGraph, UInt32* outNumberOfNodes);
OSStatus AUGraphGetIndNode(AUGraph inGraph, UInt32 inIndex, AUNode* outNode);
// Any output may be null; the unit is null while the graph is closed.
OSStatus AUGraphGetNodeInfo(AUGraph inGraph, AUNode inNode, ComponentDescription* outDescription,
    UInt32* outClassDataSize, void** outClassData, AudioUnit* outAudioUnit);

OSStatus AUGraphConnectNodeInput(
    AUGraph inGraph, AUNode inSourceNode, UInt32 inSourceOutputNumber, AUNode inDestNode, UInt32 inDestInputNumber);
OSStatus AUGraphDisconnectNodeInput(AUGraph inGraph, AUNode inDestNode, UInt32 inDestInputNumber);

// Commits the pending changes (made on the units when the graph is initialized); outIsUpdated
// (may be null) tells whether they are all made, which is always so here.
OSStatus AUGraphUpdate(AUGraph inGraph, Boolean* outIsUpdated);

// Start and stop the output node; a graph without one cannot start.
OSStatus AUGraphStart(AUGraph inGraph);
OSStatus AUGraphStop(AUGraph inGraph);
OSStatus AUGraphIsRunning(AUGraph inGraph, Boolean* outIsRunning);
OSStatus AUGraphIsInitialized(AUGraph inGraph, Boolean* outIsInitialized);
OSStatus AUGraphIsOpen(AUGraph inGraph, Boolean* outIsOpen);

// Render notifications around each render of the output node, with the device's time stamps.
// Registrations made before the output node exists take effect when it is added.
OSStatus AUGraphAddRenderNotify(AUGraph inGraph, AURenderCallback inCallback, void* inRefCon);
OSStatus AUGraphRemoveRenderNotify(AUGraph inGraph, AURenderCallback inCallback, void* inRefCon);

// The graph's render gate. A graph that another graph pulls adopts that graph's gate,
// so one gate covers the whole output domain.
AudioRenderGate* AUGraphGetRenderGate(AUGraph inGraph);
OSStatus AUGraphShareRenderGate(AUGraph inGraph, AUGraph inPullingGraph);
// Whether any output of the graph's render domain runs: its own, or that of a graph that pulls it.
OSStatus AUGraphIsRendering(AUGraph inGraph, Boolean* outIsRendering);
