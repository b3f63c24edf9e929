#pragma once
// Messages the Middleman sends to a song's host document: performed on the
// main thread, later, without the sender waiting. A document that does not
// take them (one that is not a TransportHostDocument) is simply not told.
#include <functional>

#include "Foundation/Object.h"

class LoopModel;

class TransportHostDocument {
public:
    virtual ~TransportHostDocument() = default;

    virtual void startTransport(foundation::Object* sender) { }
    virtual void stopTransport(foundation::Object* sender) { }
    virtual void setPlayheadWithObject(double beats) { }

    // Any thread. The document is kept alive until the message has run.
    static void perform(LoopModel* model, std::function<void(TransportHostDocument&)> message);
};
