#pragma once

#include <QNetworkAccessManager>
#include <QUrl>

// A network access manager that sends whatever is addressed to the web
// site's production or staging host, as built, to `target` (scheme, host and
// port; the path and query stay): how in-process tests lead the update feed
// to their stand-in (VELQUOR_WEBSITE_URL is read once per process, before a
// test's stand-in has its port). Other addresses pass unchanged.
class SiteHostRewriter : public QNetworkAccessManager
{
public:
    explicit SiteHostRewriter(const QUrl& target, QObject* parent = nullptr);

    // The address a request for `url` goes to.
    QUrl rewrite(const QUrl& url) const;

    // The production and staging sites as built ("https://velquor.example").
    static QString productionSite();
    static QString stagingSite();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QUrl m_target;
};
