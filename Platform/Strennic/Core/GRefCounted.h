#pragma once
// Base of the toolkit objects held through GRP: an intrusive count, touched
// only on the main thread like everything else of the editors.

class GRefCounted {
public:
    GRefCounted() = default;
    GRefCounted(const GRefCounted&) = delete;
    GRefCounted& operator=(const GRefCounted&) = delete;

    void Retain() { ++m_lRefCount; }
    void Release()
    {
        if (--m_lRefCount == 0)
            delete this;
    }
    long GetRefCount() const { return m_lRefCount; }

protected:
    virtual ~GRefCounted() = default;

private:
    long m_lRefCount = 0;
};
