/*
 * Redirects requests at the moment they are created: createRequest() passes each address through
 * rewrite(), which swaps scheme, host and port only when all three match one of the two built-in
 * sites.
 */
#include "sitehostrewriter.h"

#include <QNetworkRequest>

namespace {

bool sameSite(const QUrl& url, const QUrl& site)
{
    return url.scheme() == site.scheme() && url.host() == site.host() && url.port() == site.port();
}

} // namespace

SiteHostRewriter::SiteHostRewriter(const QUrl& target, QObject* parent)
    : QNetworkAccessManager(parent)
    , m_target(target)
{
}

QString SiteHostRewriter::productionSite()
{
    return QStringLiteral(VELQUOR_WEBSITE_HOST);
}

QString SiteHostRewriter::stagingSite()
{
    return QStringLiteral(VELQUOR_STAGING_WEBSITE_HOST);
}

QUrl SiteHostRewriter::rewrite(const QUrl& url) const
{
    if (!sameSite(url, QUrl(productionSite())) && !sameSite(url, QUrl(stagingSite())))
        return url;
    QUrl rewritten = url;
    rewritten.setScheme(m_target.scheme());
    rewritten.setHost(m_target.host());
    // A target without a port gives -1, which clears the port here.
    rewritten.setPort(m_target.port());
    return rewritten;
}

QNetworkReply* SiteHostRewriter::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData)
{
    // Working on a copy keeps the caller's headers and attributes.
    QNetworkRequest rewritten = request;
    rewritten.setUrl(rewrite(request.url()));
    return QNetworkAccessManager::createRequest(op, rewritten, outgoingData);
}
