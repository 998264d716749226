/*
 * Reads the os-release text, splits it into unquoted key and value pairs, picks the best available
 * name and appends the kernel release. The parsing and choosing work on texts passed in, and only
 * the outer function touches the system's files.
 */
#include "osversion.h"

#include "textutils.h"

#include <QMap>
#include <QStringList>
#include <QSysInfo>

namespace utils {

namespace {

// One value of an os-release file: shell-style, optionally quoted, with
// backslash escapes inside double quotes.
QString unquote(const QString& raw)
{
    const QString value = raw.trimmed();
    // Quotes are removed only as a matching pair; the length check keeps a lone quote character
    // from counting as both ends.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        && value.endsWith(value.at(0))) {
        const QString inner = value.mid(1, value.size() - 2);
        if (value.at(0) == QLatin1Char('\''))
            return inner;
        QString result;
        for (int i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            result += inner.at(i);
        }
        return result;
    }
    return value;
}

QMap<QString, QString> parseOsRelease(const QString& text)
{
    QMap<QString, QString> fields;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const int equals = trimmed.indexOf(QLatin1Char('='));
        // Covers both a line without an equals sign (-1) and one with an empty key (0).
        if (equals <= 0)
            continue;
        // The split is at the first equals sign, so a value may contain more of them. A repeated
        // key keeps its last value.
        fields.insert(trimmed.left(equals), unquote(trimmed.mid(equals + 1)));
    }
    return fields;
}

} // namespace

QString osVersionTextFrom(const QString& osRelease, const QString& kernelRelease)
{
    const QMap<QString, QString> fields = parseOsRelease(osRelease);
    QString name = fields.value(QStringLiteral("PRETTY_NAME"));
    // NAME=Debian with VERSION=12 gives "Debian 12"; either one alone is used by itself.
    if (name.isEmpty()) {
        name = fields.value(QStringLiteral("NAME"));
        const QString version = fields.value(QStringLiteral("VERSION"));
        if (!version.isEmpty())
            name = name.isEmpty() ? version : name + QLatin1Char(' ') + version;
    }
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    return name + QStringLiteral(" Build: ") + kernelRelease;
}

QString osVersionText()
{
    QString osRelease = readTextFile(QStringLiteral("/etc/os-release"));
    // The second path is read only when the first gave no text; if both are empty, the name falls
    // back to "Linux".
    if (osRelease.isEmpty())
        osRelease = readTextFile(QStringLiteral("/usr/lib/os-release"));
    return osVersionTextFrom(osRelease, QSysInfo::kernelVersion());
}

QString osArchitectureText()
{
    // Goes by the architecture's name: "x86_64" and "arm64" contain 64, "i386" and "arm" do not.
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("64-bit")
                                                                             : QStringLiteral("32-bit");
}

} // namespace utils
