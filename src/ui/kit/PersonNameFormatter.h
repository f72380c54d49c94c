#pragma once

#include "platform/cloudkit/CKShare.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <string>

/// A person's name in the medium style: given then family name, or family then given name
/// without a space for Chinese, Japanese and Korean; empty when neither is there.
QString personName(const PersonNameComponents& components, const QLocale& locale = QLocale());

/// The name to show for a person: the name when there is one, else the e-mail address, else empty.
QString personNameOrEmail(const std::optional<PersonNameComponents>& components,
                          const std::optional<std::string>& email, const QLocale& locale = QLocale());
