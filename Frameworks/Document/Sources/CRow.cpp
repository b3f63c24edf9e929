/*
 * Manages a row's effects and envelopes and keeps two outside links in step with them. Effects get
 * their row pointer on insertion and lose it on removal. A tempo envelope is also installed as the
 * song's tempo map when inserted and withdrawn when removed, which works only while the row has a
 * model. Lookups return shared empty references when nothing matches, whereas removing something
 * absent throws.
 */
#include "Document/CRow.h"

#include <algorithm>

#include "Document/CEffect.h"
#include "Document/CLoopModel.h"
#include "Document/CParameter.h"
#include "Document/CParameterList.h"
#include "Document/CTempoMap.h"
#include "Zeltrix/CException.h"

namespace loop {

const CEffectRef kNullEffectRef;

CRow::CRow()
    : m_model(nullptr)
    , m_selected(false)
    , m_needsUIRefresh(false)
    , m_hasExplicitName(false)
    , m_hasExplicitImage(false)
    , m_showEnvelopes(false)
    , m_bypassEffects(false)
    , m_isAudible(true)
{
}

CRow::CRow(const zeltrix::CString& name)
    : CRow()
{
    m_name = name;
}

CRow::~CRow()
{
    // An effect or parameter list that already names another row is left alone.
    for (const CEffectRef& effect : m_effects) {
        if (effect->getRow() == this)
            effect->setRow(CRowRef());
    }
    if (m_parameterList && m_parameterList->getRow() == this)
        m_parameterList->setRow(CRowRef());
}

void CRow::setParameterList(const CParameterListRef& list) { m_parameterList = list; }

const CEnvelopeRef& CRow::getEnvelopeAtIndex(unsigned index) const
{
    return index < m_envelopes.size() ? m_envelopes[index] : kNullEnvelopeRef;
}

// An ID is unique only within its effect, so both ID and effect have to match. For a plain row
// parameter the effect is null and matches only envelopes without one.
const CEnvelopeRef& CRow::getEnvelopeForParameter(const CParameterRef& parameter) const
{
    if (!parameter)
        return kNullEnvelopeRef;
    const unsigned long ID = parameter->getID();
    CEffect* effect = parameter->getEffect();
    for (const CEnvelopeRef& envelope : m_envelopes) {
        if (envelope->getParameterID() != ID)
            continue;
        CEffect* envelopeEffect = envelope->getEffect();
        if (envelopeEffect == effect)
            return envelope;
        // Accepts a different effect object of the same component. The first hit in list order
        // wins, so such an envelope is returned even if one for the exact effect comes later.
        if (envelopeEffect && effect && envelopeEffect->isSameComponent(CEffectRef(effect)))
            return envelope;
    }
    return kNullEnvelopeRef;
}

const CEnvelopeRef& CRow::getEnvelopeForParameterID(unsigned long ID) const
{
    for (const CEnvelopeRef& envelope : m_envelopes) {
        if (!envelope->getEffect() && envelope->getParameterID() == ID)
            return envelope;
    }
    return kNullEnvelopeRef;
}

bool CRow::isTempoEnvelope(const CEnvelopeRef& envelope) const
{
    // The effect test matters because an effect may have a parameter of its own with ID 6. A true
    // result also guarantees that m_model is set, which the callers rely on when they use it
    // unchecked. Without a model, a tempo envelope is stored like any other.
    return m_model && !envelope->getEffect() && envelope->getParameterID() == kTempoParameter;
}

void CRow::appendEnvelope(const CEnvelopeRef& envelope) { insertEnvelopeAtIndex(envelope, getNumberOfEnvelopes()); }

void CRow::insertEnvelopeAtIndex(const CEnvelopeRef& envelope, unsigned index)
{
    if (!envelope)
        throw zeltrix::CParamException("envelope is null");
    if (index > m_envelopes.size())
        index = getNumberOfEnvelopes();
    if (isTempoEnvelope(envelope)) {
        // Checked before anything changes: a plain envelope cannot convert time.
        auto* tempoMap = dynamic_cast<CTempoMap*>(envelope.getPtr());
        if (!tempoMap)
            throw zeltrix::CParamException("the tempo envelope must be a tempo map");
        m_model->setTempoMap(CTempoMapRef(tempoMap));
    }
    m_envelopes.insert(m_envelopes.begin() + index, envelope);
}

unsigned CRow::removeEnvelope(const CEnvelopeRef& envelope)
{
    const unsigned index = getIndexOfEnvelope(envelope);
    if (index >= m_envelopes.size())
        throw zeltrix::CParamException("envelope doesn't exist");
    // The argument may refer to the element being erased, so the tempo check after the erase works
    // on this copy.
    const CEnvelopeRef held = m_envelopes[index];
    m_envelopes.erase(m_envelopes.begin() + index);
    // Only the song's own tempo map is taken away, not another tempo envelope's.
    if (isTempoEnvelope(held) && m_model->getTempoMap() == held)
        m_model->setTempoMap(CTempoMapRef());
    return index;
}

unsigned CRow::getIndexOfEnvelope(const CEnvelopeRef& envelope) const
{
    // Gives the number of envelopes when absent, which removeEnvelope takes as not found.
    return static_cast<unsigned>(std::find(m_envelopes.begin(), m_envelopes.end(), envelope) - m_envelopes.begin());
}

const CEffectRef& CRow::getEffectAtIndex(unsigned index) const
{
    return index < m_effects.size() ? m_effects[index] : kNullEffectRef;
}

void CRow::appendEffect(const CEffectRef& effect) { insertEffectAtIndex(effect, getNumberOfEffects()); }

void CRow::insertEffectAtIndex(const CEffectRef& effect, unsigned index)
{
    if (!effect)
        throw zeltrix::CParamException("effect is null");
    if (index > m_effects.size())
        index = getNumberOfEffects();
    m_effects.insert(m_effects.begin() + index, effect);
    effect->setRow(CRowRef(this));
}

unsigned CRow::removeEffect(const CEffectRef& effect)
{
    const unsigned index = getIndexOfEffect(effect);
    if (index >= m_effects.size())
        throw zeltrix::CParamException("effect doesn't exist");
    // Keeps the effect alive while its row pointer is cleared and its element erased.
    const CEffectRef held = m_effects[index];
    held->setRow(CRowRef());
    m_effects.erase(m_effects.begin() + index);
    return index;
}

unsigned CRow::getIndexOfEffect(const CEffectRef& effect) const
{
    return static_cast<unsigned>(std::find(m_effects.begin(), m_effects.end(), effect) - m_effects.begin());
}

void CRow::moveEffect(const CEffectRef& effect, unsigned index)
{
    // The argument may be the reference getEffectAtIndex returned into m_effects; after the
    // removal that slot would hold the next effect or none. With effects A, B, C, moving A to 2
    // leaves B, C and then gives B, C, A; moving it to 1 gives B, A, C.
    const CEffectRef held = effect;
    removeEffect(held);
    insertEffectAtIndex(held, index);
}

} // namespace loop
