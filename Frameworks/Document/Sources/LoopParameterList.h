#pragma once
// Interface object of the ordered parameters of a row or an effect. It keeps
// one hold on the interface object of every parameter it was handed.
#include <cstdint>
#include <string>

#include "Document/CParameterList.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopEffect;
class LoopParameter;
class LoopRow;

class LoopParameterList : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<LoopParameterList> create(LoopRow* row = nullptr);
    // The inner list's interface object: the existing one, or a new one.
    static foundation::Ref<LoopParameterList> wrap(const loop::CParameterListRef& list);
    ~LoopParameterList() override;

    const loop::CParameterListRef& listRef() const { return m_data; }
    std::string description() const;

    LoopRow* row() const;
    void setRow(LoopRow* row);
    LoopEffect* effect() const;
    void setEffect(LoopEffect* effect);

    std::uint32_t numberOfParameters() const;
    // Null past the end.
    LoopParameter* parameterAtIndex(std::uint32_t index) const;
    // The first parameter with the ID, or null.
    LoopParameter* parameterByID(std::uint32_t parameterID) const;
    void appendParameter(LoopParameter* parameter);
    // Past the end means at the end.
    void insertParameter(LoopParameter* parameter, std::uint32_t index);
    // The former index; the hold on the parameter is given back.
    std::uint32_t removeParameter(LoopParameter* parameter);
    // The count when absent.
    std::uint32_t indexOfParameter(const LoopParameter* parameter) const;
    // 0.0 when no parameter has the ID.
    float parameterValue(std::uint32_t parameterID) const;
    // Nothing happens when no parameter has the ID.
    void setParameterValue(std::uint32_t parameterID, float value);

    std::size_t holdCount(const LoopParameter* parameter) const;

protected:
    explicit LoopParameterList(const loop::CParameterListRef& ref);
    // The parameter's interface object, made and held here when it has none yet.
    LoopParameter* interfaceObjectOf(const loop::CParameterRef& parameter) const;

    loop::CParameterListRef m_data;
    mutable foundation::ChildHolds m_parameterHolds;
};
