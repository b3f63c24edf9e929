/*
 * Opens an update scope on a graph owner, then a format-change scope inside it if asked, and
 * closes them in reverse order, so the graph is initialised again before its connection changes
 * are committed. Flags record what was opened, and the destructor undoes only that. Both closes
 * are tried, and the first error is the one kept.
 */
#include "Mixer/Model/GraphEditScope.h"

#include <exception>

#include "Mixer/Model/Error.h"
#include "Mixer/Model/GraphOwner.h"

KVGraphEditScope::KVGraphEditScope(KVGraphOwner* owner, bool formatChanges)
    : m_owner(owner)
    , m_uncaught(std::uncaught_exceptions())
{
    if (!m_owner)
        return;
    m_owner->EnterUpdateScope();
    m_update = true;
    if (!formatChanges)
        return;
    try {
        m_owner->BeginFormatChanges();
    } catch (...) {
        // No destructor runs for a constructor that throws: close what was opened here.
        // The depth stays raised after a failed uninitialise, so that scope is closed too.
        try {
            m_owner->EndFormatChanges();
        } catch (const KVError&) {
        }
        try {
            m_owner->ExitUpdateScope();
        } catch (const KVError&) {
        }
        throw;
    }
    m_formatChanges = true;
}

KVGraphEditScope::~KVGraphEditScope() noexcept(false)
{
    // Throwing from a destructor during unwinding would end the program. Comparing with the count
    // taken at construction detects an exception raised since then, not one already under way.
    const bool unwinding = std::uncaught_exceptions() > m_uncaught;
    bool failed = false;
    KVError error(0, nullptr, nullptr, 0);
    if (m_formatChanges) {
        try {
            m_owner->EndFormatChanges();
        } catch (const KVError& e) {
            failed = true;
            error = e;
        }
    }
    if (m_update) {
        try {
            m_owner->ExitUpdateScope();
        } catch (const KVError& e) {
            if (!failed)
                error = e;
            failed = true;
        }
    }
    if (failed && !unwinding)
        throw error;
}
