/*
 * Pairs lock with unlock over a scope; the model must outlive it.
 */
#include "Document/SongLock.h"

#include "Document/LoopModel.h"

SongLock::SongLock(LoopModel* model)
    : m_model(model)
{
    if (m_model)
        m_model->lock();
}

SongLock::~SongLock()
{
    if (m_model)
        m_model->unlock();
}
