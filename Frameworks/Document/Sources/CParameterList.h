#pragma once
// The ordered parameters of one row or one effect. IDs need not be unique:
// lookups by ID find the first.
#include <vector>

#include "Document/CParameter.h"
#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"

namespace loop {

class CParameterList : public CObjectiveCWrappedObject {
public:
    CParameterList();
    CParameterList(const CParameterList&) = delete;
    CParameterList& operator=(const CParameterList&) = delete;
    // Clears the owner of every parameter that still names this list.
    ~CParameterList() override;

    CRow* getRow() const { return m_row; }
    void setRow(const CRowRef& row) { m_row = row.getPtr(); }
    CEffect* getEffect() const { return m_effect; }
    void setEffect(const CEffectRef& effect) { m_effect = effect.getPtr(); }

    unsigned getNumberOfParameters() const { return static_cast<unsigned>(m_parameters.size()); }
    const CParameterRef& getParameterAtIndex(unsigned index) const;
    const CParameterRef& getParameterByID(unsigned long ID) const;
    void appendParameter(const CParameterRef& parameter);
    // An index beyond the end means the end; the parameter's owner becomes this list.
    void insertParameterAtIndex(const CParameterRef& parameter, unsigned index);
    // Throws CParamException "parameter doesn't exist" when absent.
    unsigned removeParameter(const CParameterRef& parameter);
    unsigned getIndexOfParameter(const CParameterRef& parameter) const;
    // 0.0 when no parameter has the ID.
    float getParameterValue(unsigned long ID) const;
    // Nothing when no parameter has the ID.
    void setParameterValue(unsigned long ID, float value);

protected:
    std::vector<CParameterRef> m_parameters;
    CRow* m_row;
    CEffect* m_effect;
};

} // namespace loop
