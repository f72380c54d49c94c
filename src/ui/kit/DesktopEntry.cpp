#include "ui/kit/DesktopEntry.h"

#include <QFile>

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parse(QString::fromUtf8(file.readAll()));
}

std::optional<DesktopEntry> DesktopEntry::parse(const QString& text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        // Localised keys ("Name[de]") are left to the untranslated one.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Name")
            entry.name = value;
        else if (key == u"Icon")
            entry.icon = value;
        else if (key == u"MimeType")
            entry.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
        else if (key == u"Hidden")
            entry.hidden = value == u"true";
        else if (key == u"NoDisplay")
            entry.noDisplay = value == u"true";
    }
    if (!seenGroup) return std::nullopt;
    return entry;
}

bool DesktopEntry::handlesScheme(const QString& scheme) const {
    return mimeTypes.contains(QStringLiteral("x-scheme-handler/") + scheme.toLower());
}
