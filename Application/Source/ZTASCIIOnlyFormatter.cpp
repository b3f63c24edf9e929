/*
 * Limits tag text to printable ASCII within the formatter interface. Both conversion and the check
 * during typing go through isStringValid, which also reports a refusal, so one call to it decides
 * the result and may show the alert. While ZTMainController::isOpeningFile() is true the report is
 * left out, and getObjectValue succeeds with a filtered text instead of failing.
 */
#include "Application/ZTASCIIOnlyFormatter.h"

#include <algorithm>

#include <QVariant>

#include "Application/ZTMainController.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"

bool ZTASCIIOnlyFormatter::isAcceptedCharacter(QChar character)
{
    // A character beyond 16 bits arrives as two surrogates, both above 0x7E, so both halves are
    // refused.
    return character.unicode() >= 0x20 && character.unicode() <= 0x7E;
}

QString ZTASCIIOnlyFormatter::acceptedCharacters(const QString& string)
{
    QString kept;
    kept.reserve(string.size());
    for (QChar character : string)
        if (isAcceptedCharacter(character))
            kept.append(character);
    return kept;
}

QString ZTASCIIOnlyFormatter::stringForObjectValue(const QVariant& value) const
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return {};
}

bool ZTASCIIOnlyFormatter::isStringValid(const QString& string) const
{
    // An empty text passes, so a tag can be cleared.
    if (std::all_of(string.begin(), string.end(), isAcceptedCharacter))
        return true;
    if (ZTMainController::isOpeningFile())
        return false;
    ui::ActionBoundary::Failure refusal;
    refusal.action = "Typing a tag";
    refusal.title = LocalizedString::forKey("ERROR_INPUT");
    refusal.reason = LocalizedString::forKey("ERROR_MESSAGE");
    refusal.toldWhole = true;
    refusal.warning = true;
    ui::ActionBoundary::report(refusal, nullptr);
    return false;
}

bool ZTASCIIOnlyFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const
{
    // Asked once and kept, because each call on a refused text may raise the alert again.
    const bool valid = isStringValid(string);
    if (!valid && errorDescription)
        *errorDescription = QString::fromStdString(LocalizedString::forKey("ERROR_MESSAGE"));
    if (valid) {
        if (value)
            *value = string;
        return true;
    }
    // While opening, "a\tb" is stored as "ab" and counts as converted.
    if (ZTMainController::isOpeningFile()) {
        if (value)
            *value = acceptedCharacters(string);
        return true;
    }
    return false;
}

bool ZTASCIIOnlyFormatter::isPartialStringValid(
    const QString& partial, QString* newString, QString* errorDescription) const
{
    // The base class decides first; what it refuses never reaches the alert below.
    if (!ui::Formatter::isPartialStringValid(partial, newString, errorDescription))
        return false;
    if (isStringValid(partial))
        return true;
    if (errorDescription)
        *errorDescription = QString::fromStdString(LocalizedString::forKey("ERROR_MESSAGE"));
    return false;
}
