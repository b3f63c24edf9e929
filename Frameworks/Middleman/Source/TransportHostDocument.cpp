/*
 * Hands a message to a song's document through the main thread's queue.
 */
#include "Middleman/TransportHostDocument.h"

#include <utility>

#include "Document/LoopModel.h"
#include "Foundation/MainThread.h"
#include "Foundation/Ref.h"

void TransportHostDocument::perform(LoopModel* model, std::function<void(TransportHostDocument&)> message)
{
    if (!model || !message)
        return;
    foundation::Ref<foundation::Object> document(model->document());
    auto* host = dynamic_cast<TransportHostDocument*>(document.get());
    if (!host)
        return;
    // host is a bare pointer into document, so the captured Ref must travel with it.
    foundation::MainThread::post([document, host, message = std::move(message)] { message(*host); });
}
