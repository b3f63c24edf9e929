#pragma once
// KVGraphEditScope: holds a graph owner's update scope, and a format-change
// scope when asked, and closes both on every way out of a block. A failure to
// close is raised unless an error is already on its way out.
class KVGraphOwner;

class KVGraphEditScope {
public:
    // A null owner makes an empty scope.
    KVGraphEditScope(KVGraphOwner* owner, bool formatChanges);
    ~KVGraphEditScope() noexcept(false);
    KVGraphEditScope(const KVGraphEditScope&) = delete;
    KVGraphEditScope& operator=(const KVGraphEditScope&) = delete;

private:
    KVGraphOwner* m_owner;
    bool m_update = false;
    bool m_formatChanges = false;
    int m_uncaught;
};
