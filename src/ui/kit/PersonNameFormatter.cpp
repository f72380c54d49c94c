/*
 * Trims both name parts and joins them in the order that suits the locale's language. The e-mail
 * address is used only when that leaves an empty name.
 */
#include "ui/kit/PersonNameFormatter.h"

#include "ui/kit/PlainText.h"

namespace {

bool familyNameFirst(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
        return true;
    default:
        return false;
    }
}

// A missing part and one of only spaces both come out empty, so isEmpty() is the only test needed
// later.
QString component(const std::optional<std::string>& part) { return part ? qtText(*part).trimmed() : QString(); }

} // namespace

QString personName(const PersonNameComponents& components, const QLocale& locale) {
    const QString given = component(components.givenName);
    const QString family = component(components.familyName);
    // With no space between the parts, a missing one needs no special case.
    if (familyNameFirst(locale)) return family + given;
    if (given.isEmpty()) return family;
    if (family.isEmpty()) return given;
    return given + u' ' + family;
}

QString personNameOrEmail(const std::optional<PersonNameComponents>& components,
                          const std::optional<std::string>& email, const QLocale& locale) {
    if (components) {
        QString name = personName(*components, locale);
        if (!name.isEmpty()) return name;
    }
    return email ? qtText(*email) : QString();
}
