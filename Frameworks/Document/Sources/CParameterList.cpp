/*
 * Keeps parameters in order, together with the link from each one back to its list. Insertion sets
 * a parameter's owner, while removal and destruction clear it, because that owner is a raw pointer
 * that would otherwise dangle. Access to values goes through the lookup by ID, so with duplicate
 * IDs it reaches the first match.
 */
#include "Document/CParameterList.h"

#include <algorithm>

#include "Zeltrix/CException.h"

namespace loop {

CParameterList::CParameterList()
    : m_row(nullptr)
    , m_effect(nullptr)
{
}

CParameterList::~CParameterList()
{
    // A parameter kept alive elsewhere may have joined another list since; its newer owner must
    // stay.
    for (const CParameterRef& parameter : m_parameters) {
        if (parameter->getOwner() == this)
            parameter->setOwner(CParameterListRef());
    }
}

const CParameterRef& CParameterList::getParameterAtIndex(unsigned index) const
{
    return index < m_parameters.size() ? m_parameters[index] : kNullParameterRef;
}

const CParameterRef& CParameterList::getParameterByID(unsigned long ID) const
{
    for (const CParameterRef& parameter : m_parameters) {
        if (parameter->getID() == ID)
            return parameter;
    }
    return kNullParameterRef;
}

void CParameterList::appendParameter(const CParameterRef& parameter)
{
    insertParameterAtIndex(parameter, getNumberOfParameters());
}

void CParameterList::insertParameterAtIndex(const CParameterRef& parameter, unsigned index)
{
    if (!parameter)
        throw zeltrix::CParamException("parameter is null");
    if (index > m_parameters.size())
        index = getNumberOfParameters();
    m_parameters.insert(m_parameters.begin() + index, parameter);
    parameter->setOwner(CParameterListRef(this));
}

unsigned CParameterList::removeParameter(const CParameterRef& parameter)
{
    const unsigned index = getIndexOfParameter(parameter);
    if (index >= m_parameters.size())
        throw zeltrix::CParamException("parameter doesn't exist");
    // The argument may refer to this very element, as getParameterAtIndex returns it, so a
    // separate reference keeps the parameter alive through the erase.
    const CParameterRef held = m_parameters[index];
    held->setOwner(CParameterListRef());
    m_parameters.erase(m_parameters.begin() + index);
    return index;
}

unsigned CParameterList::getIndexOfParameter(const CParameterRef& parameter) const
{
    // An absent parameter gives the list's size: with three parameters, 3 means not found.
    return static_cast<unsigned>(std::find(m_parameters.begin(), m_parameters.end(), parameter) - m_parameters.begin());
}

float CParameterList::getParameterValue(unsigned long ID) const
{
    const CParameterRef& parameter = getParameterByID(ID);
    return parameter ? parameter->getValue() : 0.0f;
}

void CParameterList::setParameterValue(unsigned long ID, float value)
{
    if (const CParameterRef& parameter = getParameterByID(ID))
        parameter->setValue(value);
}

} // namespace loop
