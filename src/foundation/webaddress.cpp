/*
 * Joins paths to a base address and limits what reaches the desktop opener. addressBelow checks
 * the parsed result rather than the input text, so whatever the path does to the host or port
 * shows up in the comparison with the base.
 */
#include "webaddress.h"

#include <QDebug>
#include <QDesktopServices>
#include <QStringList>

namespace utils {

namespace {

// True when a segment of the path, decoded, steps up out of its folder (an
// encoded "/" stays inside its segment).
bool hasParentSegment(const QUrl& url)
{
    // Splitting before decoding keeps "a%2F..%2Fb" one harmless segment, while "%2E%2E" still
    // decodes to "..".
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (QUrl::fromPercentEncoding(segment.toLatin1()) == QLatin1String(".."))
            return true;
    }
    return false;
}

bool sameHost(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

} // namespace

QUrl addressBelow(const QString& base, const QString& pathAndQuery)
{
    const QUrl root(base, QUrl::StrictMode);
    const QUrl joined(base + pathAndQuery, QUrl::TolerantMode);
    if (!root.isValid() || !joined.isValid() || !sameHost(root, joined) || !joined.userInfo().isEmpty()
        || !joined.path().startsWith(root.path()) || hasParentSegment(joined))
        return QUrl();
    return joined;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openWebAddress(const QUrl& url, const QString& what)
{
    if (!isWebAddress(url)) {
        qWarning().noquote() << QStringLiteral("Not opened: %1 is not an http or https address:").arg(what)
                             << url.toString();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace utils
