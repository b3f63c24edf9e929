/*
 * Keeps a graph of audio units as lists of nodes and connections, and turns it into live units
 * through the component and AudioUnit calls. Nodes get units when the graph opens, connections are
 * queued as pending edits, and AUGraphInitialize or AUGraphUpdate commits those edits. The first
 * output node with an open unit is the head: it is the unit started, stopped and asked whether it
 * runs, and it carries the render notifications. Opening, closing, initializing and rewiring units
 * all happen while holding the graph's render gate, which another graph may share.
 */
#include "Audio/AUGraph.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"

namespace {

// One node of the graph. Its unit is null until the node is opened and again after CloseUnit, so
// code that touches the unit checks for null first.
struct GraphNode {
    AUNode id;
    ComponentDescription description;
    AudioUnit unit = nullptr;
    // Set for a node added to an already initialized graph; AUGraphUpdate then initializes its
    // unit after the node's connections are made.
    bool needsInitialize = false;
};

// An input, named by dest and destInput, has at most one entry in the committed list, while one
// source output may feed several inputs.
struct GraphConnection {
    AUNode source;
    UInt32 sourceOutput;
    AUNode dest;
    UInt32 destInput;
};

// When connect is false only dest and destInput count, because a disconnect is queued with source
// and sourceOutput set to 0.
struct PendingEdit {
    bool connect;
    GraphConnection connection;
};

// The default equality compares callback and refCon together, so one callback registered with two
// refCons makes two separate entries.
struct Notify {
    AURenderCallback proc;
    void* refCon;
    bool operator==(const Notify&) const = default;
};

} // namespace

// State behind an AUGraph handle. The methods that change units take no lock themselves; the
// AUGraph functions hold the gate around calls to them.
struct OpaqueAUGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphConnection> connections; // made on the units
    std::vector<PendingEdit> pending;
    std::vector<Notify> notifies;
    AudioUnit notifyUnit = nullptr; // the output unit that carries the notifications
    // Held by shared_ptr because AUGraphShareRenderGate can make several graphs use one gate,
    // which must live as long as the last of them.
    std::shared_ptr<AudioRenderGate> gate = std::make_shared<AudioRenderGate>();
    // Ids start at 1 and grow with each added node, so 0 names no node and the id of a removed
    // node is not handed out again.
    AUNode nextNode = 1;
    bool open = false;
    bool initialized = false;

    // The pointer goes into the nodes vector, so it is good only until a node is added or removed.
    GraphNode* Find(AUNode id)
    {
        auto it = std::find_if(nodes.begin(), nodes.end(), [id](const GraphNode& node) { return node.id == id; });
        return it == nodes.end() ? nullptr : &*it;
    }

    // Picks by insertion order. With nodes 1 (mixer), 2 (output) and 3 (output), the head is node
    // 2's unit; once that unit is closed, it is node 3's.
    AudioUnit HeadUnit() const
    {
        for (const GraphNode& node : nodes)
            if (node.description.componentType == kAudioUnitType_Output && node.unit)
                return node.unit;
        return nullptr;
    }

    // Moves the render notifications to the current output unit.
    void RefreshHead()
    {
        AudioUnit head = HeadUnit();
        // Without this return, an unchanged head would have its notifications removed and added
        // again on each call.
        if (head == notifyUnit)
            return;
        if (notifyUnit)
            for (const Notify& notify : notifies)
                AudioUnitRemoveRenderNotify(notifyUnit, notify.proc, notify.refCon);
        notifyUnit = head;
        if (notifyUnit)
            for (const Notify& notify : notifies)
                AudioUnitAddRenderNotify(notifyUnit, notify.proc, notify.refCon);
    }

    // Leaves the node in the list on failure; the caller decides whether one failed unit matters.
    // AUGraphOpen carries on, AUGraphNewNode gives up.
    OSStatus OpenUnit(GraphNode& node)
    {
        Component component = FindNextComponent(nullptr, &node.description);
        if (!component)
            return invalidComponentID;
        if (OSStatus status = OpenAComponent(component, &node.unit); status != noErr)
            return status;
        // The property value is the shared_ptr object itself, not the raw gate pointer, so the
        // size passed is that of the shared_ptr.
        if (node.description.componentType == kAudioUnitType_Output)
            AudioUnitSetProperty(
                node.unit, kAudioOutputUnitProperty_RenderGate, kAudioUnitScope_Global, 0, &gate, sizeof(gate));
        return noErr;
    }

    // Does nothing for a node without a unit, so it can be called on a node that was never opened
    // or is already closed.
    void CloseUnit(GraphNode& node)
    {
        if (!node.unit)
            return;
        AudioUnit unit = node.unit;
        // Cleared before RefreshHead runs below, so that HeadUnit can no longer choose the unit
        // being closed.
        node.unit = nullptr;
        // The notifications must come off while the unit still exists. Clearing notifyUnit then
        // keeps RefreshHead from calling into a closed unit.
        if (unit == notifyUnit) {
            for (const Notify& notify : notifies)
                AudioUnitRemoveRenderNotify(unit, notify.proc, notify.refCon);
            notifyUnit = nullptr;
        }
        // Stop, uninitialize, close: each step undoes a later stage of the unit's life than the
        // next. The statuses are dropped, since closing goes on regardless.
        AudioOutputUnitStop(unit);
        AudioUnitUninitialize(unit);
        CloseComponent(unit);
        // If another output node is open, it takes over the notifications here.
        RefreshHead();
    }

    // Makes or breaks one connection on the destination unit.
    OSStatus MakeOnUnits(const GraphConnection& c, bool connect)
    {
        GraphNode* dest = Find(c.dest);
        if (!dest || !dest->unit)
            return kAUGraphErr_NodeNotFound;
        // A link whose source unit is null breaks whatever feeds this input, so a disconnect needs
        // only the destination to exist.
        AudioUnitConnection link { nullptr, 0, c.destInput };
        if (connect) {
            GraphNode* source = Find(c.source);
            if (!source || !source->unit)
                return kAUGraphErr_NodeNotFound;
            link.sourceAudioUnit = source->unit;
            link.sourceOutputNumber = c.sourceOutput;
        }
        return AudioUnitSetProperty(
            dest->unit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, c.destInput, &link, sizeof(link));
    }

    // Records the pending edits; on an initialized graph also makes them on the units.
    OSStatus CommitPending()
    {
        OSStatus result = noErr;
        std::vector<PendingEdit> edits;
        // Taking the whole queue leaves pending empty whatever happens to the single edits.
        edits.swap(pending);
        for (const PendingEdit& edit : edits) {
            const GraphConnection& c = edit.connection;
            // Dropping the old entry first keeps one connection per input, and makes the last edit
            // win. If 1 feeds input 0 of node 3 and an edit connects 2 there, only the entry from
            // 2 remains; for a disconnect, none does.
            std::erase_if(connections,
                [&c](const GraphConnection& made) { return made.dest == c.dest && made.destInput == c.destInput; });
            if (edit.connect)
                connections.push_back(c);
            // Before initialization the edit is only recorded, and AUGraphInitialize makes it
            // later through MakeAllOnUnits. A failure does not stop the remaining edits; the first
            // error is the one returned.
            if (initialized)
                if (OSStatus status = MakeOnUnits(c, edit.connect); status != noErr && result == noErr)
                    result = status;
        }
        return result;
    }

    // The units carry the graph's connections only while it is initialized, so formats are free meanwhile.
    OSStatus MakeAllOnUnits(bool connect)
    {
        // Walks the list without changing it, so connections broken by AUGraphUninitialize can be
        // made again by the next AUGraphInitialize.
        OSStatus result = noErr;
        for (const GraphConnection& c : connections)
            if (OSStatus status = MakeOnUnits(c, connect); status != noErr && result == noErr)
                result = status;
        return result;
    }
};

OSStatus NewAUGraph(AUGraph* outGraph)
{
    NOT_REALTIME;
    if (!outGraph)
        return paramErr;
    // The constructor also allocates the gate, so this covers both allocations. On failure
    // outGraph is left unwritten.
    try {
        *outGraph = new OpaqueAUGraph;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

OSStatus DisposeAUGraph(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    // Closing comes first because deleting the graph does not close its units. The gate lock taken
    // in there is released before the gate can go.
    OSStatus status = AUGraphClose(inGraph);
    delete inGraph;
    return status;
}

OSStatus AUGraphOpen(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (inGraph->open)
        return noErr;
    AudioRenderGateLock lock(inGraph->gate.get());
    OSStatus result = noErr;
    // A unit that fails to open does not stop the others, and the first error is returned.
    for (GraphNode& node : inGraph->nodes)
        if (!node.unit)
            if (OSStatus status = inGraph->OpenUnit(node); status != noErr && result == noErr)
                result = status;
    inGraph->RefreshHead();
    // Set even after a failure, so that AUGraphClose still closes the units that did open.
    inGraph->open = true;
    return result;
}

OSStatus AUGraphClose(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (!inGraph->open)
        return noErr;
    AudioRenderGateLock lock(inGraph->gate.get());
    for (GraphNode& node : inGraph->nodes)
        inGraph->CloseUnit(node);
    // Committed connections are forgotten on close, while nodes, notifications and uncommitted
    // edits stay for a later open.
    inGraph->connections.clear();
    inGraph->initialized = false;
    inGraph->open = false;
    return noErr;
}

OSStatus AUGraphInitialize(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (inGraph->initialized)
        return noErr;
    AudioRenderGateLock lock(inGraph->gate.get());
    // AUGraphOpen takes the same gate again when the graph is still closed, so the gate lock must
    // allow nesting on one thread.
    OSStatus result = AUGraphOpen(inGraph);
    // The graph is not yet initialized, so this only updates the list and cannot fail on a unit;
    // its result needs no check.
    inGraph->CommitPending();
    // Connections go on before the units are initialized, the same order AUGraphUpdate uses for
    // late nodes.
    if (OSStatus status = inGraph->MakeAllOnUnits(true); status != noErr && result == noErr)
        result = status;
    for (GraphNode& node : inGraph->nodes) {
        // Every open unit is initialized right here, so no node is left waiting for AUGraphUpdate.
        node.needsInitialize = false;
        if (node.unit)
            if (OSStatus status = AudioUnitInitialize(node.unit); status != noErr && result == noErr)
                result = status;
    }
    inGraph->initialized = result == noErr;
    return result;
}

OSStatus AUGraphUninitialize(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (!inGraph->initialized)
        return noErr;
    AudioRenderGateLock lock(inGraph->gate.get());
    OSStatus result = noErr;
    for (GraphNode& node : inGraph->nodes)
        if (node.unit)
            if (OSStatus status = AudioUnitUninitialize(node.unit); status != noErr && result == noErr)
                result = status;
    // Takes the connections off the units but keeps them in the list. This must run before the
    // graph is closed, as it needs the destination units.
    inGraph->MakeAllOnUnits(false);
    inGraph->initialized = false;
    return result;
}

// The class data arguments are ignored. In an open graph the node gets its unit at once, and if
// that fails no node is added and no id is used up.
OSStatus AUGraphNewNode(
    AUGraph inGraph, const ComponentDescription* inDescription, UInt32, const void*, AUNode* outNode)
{
    NOT_REALTIME;
    if (!inGraph || !inDescription || !outNode)
        return paramErr;
    GraphNode node { inGraph->nextNode, *inDescription };
    if (inGraph->open) {
        AudioRenderGateLock lock(inGraph->gate.get());
        if (OSStatus status = inGraph->OpenUnit(node); status != noErr)
            return status;
        // The unit is left uninitialized for now, so the caller can set it up and connect it
        // before AUGraphUpdate.
        node.needsInitialize = inGraph->initialized;
    }
    try {
        inGraph->nodes.push_back(node);
    } catch (const std::bad_alloc&) {
        AudioRenderGateLock lock(inGraph->gate.get());
        // The unit is already open but belongs only to this local node, so it has to be closed
        // here or nothing would ever close it.
        inGraph->CloseUnit(node);
        return memFullErr;
    }
    ++inGraph->nextNode;
    *outNode = node.id;
    if (node.unit) {
        AudioRenderGateLock lock(inGraph->gate.get());
        // Needed when the new node is the first open output; it then receives the notifications
        // registered so far.
        inGraph->RefreshHead();
    }
    return noErr;
}

OSStatus AUGraphRemoveNode(AUGraph inGraph, AUNode inNode)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    GraphNode* node = inGraph->Find(inNode);
    if (!node)
        return kAUGraphErr_NodeNotFound;
    // The node leaves at once, with every connection to or from it, so no unit keeps pulling a closed one.
    AudioRenderGateLock lock(inGraph->gate.get());
    // Queued edits naming the node go too, or a later commit would look for a missing node. The
    // source is compared only for connects, since in a disconnect it is a filler 0.
    std::erase_if(inGraph->pending, [inNode](const PendingEdit& edit) {
        return edit.connection.dest == inNode || (edit.connect && edit.connection.source == inNode);
    });
    std::vector<GraphConnection> touching;
    for (const GraphConnection& c : inGraph->connections)
        if (c.source == inNode || c.dest == inNode)
            touching.push_back(c);
    // Must come before the node is erased, because MakeOnUnits finds the destination by id. This
    // also clears inputs of other nodes that this one was feeding.
    for (const GraphConnection& c : touching)
        if (inGraph->initialized)
            inGraph->MakeOnUnits(c, false);
    std::erase_if(
        inGraph->connections, [inNode](const GraphConnection& c) { return c.source == inNode || c.dest == inNode; });
    inGraph->CloseUnit(*node);
    std::erase_if(inGraph->nodes, [inNode](const GraphNode& n) { return n.id == inNode; });
    return noErr;
}

OSStatus AUGraphGetNodeCount(AUGraph inGraph, UInt32* outNumberOfNodes)
{
    if (!inGraph || !outNumberOfNodes)
        return paramErr;
    *outNumberOfNodes = UInt32(inGraph->nodes.size());
    return noErr;
}

// The index is a position, not an id, and shifts on removal: with nodes 1, 2, 3, removing 2 makes
// index 1 return node 3.
OSStatus AUGraphGetIndNode(AUGraph inGraph, UInt32 inIndex, AUNode* outNode)
{
    if (!inGraph || !outNode)
        return paramErr;
    if (inIndex >= inGraph->nodes.size())
        return kAUGraphErr_NodeNotFound;
    *outNode = inGraph->nodes[inIndex].id;
    return noErr;
}

// Each output pointer may be null. The unit comes back null while the node is not open, and the
// class data is reported as empty because none is stored.
OSStatus AUGraphGetNodeInfo(AUGraph inGraph, AUNode inNode, ComponentDescription* outDescription,
    UInt32* outClassDataSize, void** outClassData, AudioUnit* outAudioUnit)
{
    if (!inGraph)
        return paramErr;
    GraphNode* node = inGraph->Find(inNode);
    if (!node)
        return kAUGraphErr_NodeNotFound;
    if (outDescription)
        *outDescription = node->description;
    if (outClassDataSize)
        *outClassDataSize = 0;
    if (outClassData)
        *outClassData = nullptr;
    if (outAudioUnit)
        *outAudioUnit = node->unit;
    return noErr;
}

// Only queues the edit; the units are untouched until AUGraphUpdate or AUGraphInitialize. Both
// nodes must already exist, but need not be open.
OSStatus AUGraphConnectNodeInput(
    AUGraph inGraph, AUNode inSourceNode, UInt32 inSourceOutputNumber, AUNode inDestNode, UInt32 inDestInputNumber)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (!inGraph->Find(inSourceNode) || !inGraph->Find(inDestNode))
        return kAUGraphErr_NodeNotFound;
    if (inSourceNode == inDestNode)
        return kAUGraphErr_InvalidConnection;
    inGraph->pending.push_back({ true, { inSourceNode, inSourceOutputNumber, inDestNode, inDestInputNumber } });
    return noErr;
}

// Also accepted for an input with no connection; the commit then finds no entry to drop.
OSStatus AUGraphDisconnectNodeInput(AUGraph inGraph, AUNode inDestNode, UInt32 inDestInputNumber)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    if (!inGraph->Find(inDestNode))
        return kAUGraphErr_NodeNotFound;
    inGraph->pending.push_back({ false, { 0, 0, inDestNode, inDestInputNumber } });
    return noErr;
}

OSStatus AUGraphUpdate(AUGraph inGraph, Boolean* outIsUpdated)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    OSStatus result = noErr;
    {
        AudioRenderGateLock lock(inGraph->gate.get());
        // New connections are made before late nodes are initialized below.
        result = inGraph->CommitPending();
        for (GraphNode& node : inGraph->nodes) {
            // The initialized check matters when the graph was uninitialized after the node was
            // added: the flag is then just cleared, and AUGraphInitialize handles the unit.
            if (node.needsInitialize && node.unit && inGraph->initialized)
                if (OSStatus status = AudioUnitInitialize(node.unit); status != noErr && result == noErr)
                    result = status;
            node.needsInitialize = false;
        }
    }
    if (outIsUpdated)
        *outIsUpdated = inGraph->pending.empty();
    return result;
}

OSStatus AUGraphStart(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    // Checked first, so a graph with no open output reports the missing output even if it is also
    // uninitialized.
    AudioUnit head = inGraph->HeadUnit();
    if (!head)
        return kAUGraphErr_OutputNodeErr;
    if (!inGraph->initialized)
        return kAUGraphErr_CannotDoInCurrentContext;
    return AudioOutputUnitStart(head);
}

OSStatus AUGraphStop(AUGraph inGraph)
{
    NOT_REALTIME;
    if (!inGraph)
        return paramErr;
    AudioUnit head = inGraph->HeadUnit();
    // With no output unit there is nothing to stop, which counts as success.
    return head ? AudioOutputUnitStop(head) : noErr;
}

OSStatus AUGraphIsRunning(AUGraph inGraph, Boolean* outIsRunning)
{
    if (!inGraph || !outIsRunning)
        return paramErr;
    *outIsRunning = false;
    // No head, or a failed property read, is reported as not running with noErr.
    if (AudioUnit head = inGraph->HeadUnit()) {
        UInt32 running = 0;
        UInt32 size = sizeof(running);
        if (AudioUnitGetProperty(head, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size)
            == noErr)
            *outIsRunning = running != 0;
    }
    return noErr;
}

OSStatus AUGraphIsInitialized(AUGraph inGraph, Boolean* outIsInitialized)
{
    if (!inGraph || !outIsInitialized)
        return paramErr;
    *outIsInitialized = inGraph->initialized;
    return noErr;
}

OSStatus AUGraphIsOpen(AUGraph inGraph, Boolean* outIsOpen)
{
    if (!inGraph || !outIsOpen)
        return paramErr;
    *outIsOpen = inGraph->open;
    return noErr;
}

OSStatus AUGraphAddRenderNotify(AUGraph inGraph, AURenderCallback inCallback, void* inRefCon)
{
    NOT_REALTIME;
    if (!inGraph || !inCallback)
        return paramErr;
    // The unit is asked first, so a callback it refuses is not recorded. With no head yet, the
    // entry is only stored and RefreshHead installs it later.
    if (inGraph->notifyUnit)
        if (OSStatus status = AudioUnitAddRenderNotify(inGraph->notifyUnit, inCallback, inRefCon); status != noErr)
            return status;
    inGraph->notifies.push_back({ inCallback, inRefCon });
    return noErr;
}

OSStatus AUGraphRemoveRenderNotify(AUGraph inGraph, AURenderCallback inCallback, void* inRefCon)
{
    NOT_REALTIME;
    if (!inGraph || !inCallback)
        return paramErr;
    // Both callback and refCon must match. A pair added twice is stored twice, and one call
    // removes one of them.
    auto it = std::find(inGraph->notifies.begin(), inGraph->notifies.end(), Notify { inCallback, inRefCon });
    if (it == inGraph->notifies.end())
        return kAudioUnitErr_InvalidPropertyValue;
    inGraph->notifies.erase(it);
    if (inGraph->notifyUnit)
        return AudioUnitRemoveRenderNotify(inGraph->notifyUnit, inCallback, inRefCon);
    return noErr;
}

AudioRenderGate* AUGraphGetRenderGate(AUGraph inGraph) { return inGraph ? inGraph->gate.get() : nullptr; }

// Moves inGraph onto the gate of inPullingGraph, so that edits to either graph take the same lock.
// Output units opened later get the new gate from OpenUnit.
OSStatus AUGraphShareRenderGate(AUGraph inGraph, AUGraph inPullingGraph)
{
    NOT_REALTIME;
    if (!inGraph || !inPullingGraph)
        return paramErr;
    // Already shared, so there is nothing to switch; this also covers passing the same graph
    // twice.
    if (inGraph->gate == inPullingGraph->gate)
        return noErr;
    std::shared_ptr<AudioRenderGate> previous = inGraph->gate; // outlives the lock below
    // Locals are destroyed in reverse order, so the lock lets go of the old gate before previous
    // can free it.
    AudioRenderGateLock lock(previous.get());
    for (const GraphNode& node : inGraph->nodes)
        if (node.unit && node.description.componentType == kAudioUnitType_Output)
            if (OSStatus status = AudioUnitSetProperty(node.unit, kAudioOutputUnitProperty_RenderGate,
                    kAudioUnitScope_Global, 0, &inPullingGraph->gate, sizeof(inPullingGraph->gate));
                status != noErr)
                return status;
    // Switched after the units, while the old gate is still held.
    inGraph->gate = inPullingGraph->gate;
    return noErr;
}

OSStatus AUGraphIsRendering(AUGraph inGraph, Boolean* outIsRendering)
{
    if (!inGraph || !outIsRendering)
        return paramErr;
    *outIsRendering = inGraph->gate->IsRendering();
    return noErr;
}
