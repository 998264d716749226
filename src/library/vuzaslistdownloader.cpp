/*
 * Fetches the vuza list page by page in two directions, newer than the newest mark and older than
 * the oldest, with at most one request under way in each. A request stores its reply pointer,
 * replyFinished uses that pointer to tell the direction, and parsePage fills that direction's page
 * before the matching signal carries a copy out. Both directions share the marks, the remaining
 * count and the last logged failure.
 */
#include "vuzaslistdownloader.h"

#include "apihandler.h"
#include "boundednetworkmanager.h"
#include "neterror.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "servicefailure.h"
#include "vuzaskeys.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace {

const char* const kTag = "[VuzasListDownloader]";

} // namespace

VuzasListDownloader::VuzasListDownloader(const QString& token, const QDateTime& oldest, const QDateTime& newest)
    : m_token(token)
    , m_oldest(oldest)
    , m_newest(newest)
    , m_network(new BoundedNetworkManager(this))
{
    registerVuzasListPageType();
    connect(m_network, &QNetworkAccessManager::finished, this, &VuzasListDownloader::replyFinished);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(m_network, &QNetworkAccessManager::networkAccessibleChanged, this,
            [this](QNetworkAccessManager::NetworkAccessibility accessibility) {
                // The enum value for "not accessible" is 0, the one networkAccessibleChanged acts
                // on.
                networkAccessibleChanged(int(accessibility));
            });
    QT_WARNING_POP
}

VuzasListDownloader::~VuzasListDownloader()
{
    if (m_newerReply)
        m_newerReply->deleteLater();
    if (m_olderReply)
        m_olderReply->deleteLater();
}

void VuzasListDownloader::loadNewerVuzas()
{
    request(false);
}

void VuzasListDownloader::loadOlderVuzas()
{
    request(true);
}

// Returns without a signal of its own when that direction is already under way or no older page
// can be asked for.
void VuzasListDownloader::request(bool older)
{
    if (older ? bool(m_olderReply) : bool(m_newerReply)) {
        qInfo() << kTag << (older ? "Already fetching older vuzas" : "Already fetching newer vuzas");
        return;
    }
    if (older) {
        if (m_allOlderLoaded || !m_oldest.isValid()) {
            qInfo() << kTag << "All vuzas are loaded";
            return;
        }
        qInfo() << kTag << "Loading older vuzas" << m_oldest;
        m_olderPage = VuzasListPage();
    } else {
        // Only a newer request resets the count to -1, meaning not known yet; an older page that
        // fails still reports the last count read.
        m_newerPage = VuzasListPage();
        m_remainingVuzas = -1;
    }

    QUrl url(utils::globalGatewayUrl() + QStringLiteral("/v1/vuzas"));
    QUrlQuery query;
    query.addQueryItem(vuzakeys::kIncludeDeleted, QStringLiteral("true"));
    // Marks go out in UTC ("Z"), whatever the local zone.
    if (!older && m_newest.isValid())
        query.addQueryItem(vuzakeys::kModifiedAfter, m_newest.toUTC().toString(Qt::ISODate));
    // A mark of 14:00:00.750 at UTC+2 goes out as 12:00:00Z, since Qt::ISODate leaves out
    // milliseconds.
    if (older)
        query.addQueryItem(vuzakeys::kModifiedBefore, m_oldest.toUTC().toString(Qt::ISODate));
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, utils::userAgent());
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    // A stalled service fails the page, as one that cannot be reached does.
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    utils::boundReply(reply);
    if (older) {
        m_olderReply = reply;
        m_fetchingOlder = true;
    } else {
        m_newerReply = reply;
        m_fetchingNewer = true;
    }
}

void VuzasListDownloader::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_newerReply && reply != m_olderReply) {
        qWarning() << "Unknown reply";
        return;
    }
    const bool older = reply == m_olderReply;
    utils::restoreNetworkAccess(reply);
    const VelquorAPI::NetError netError = VelquorAPI::NetError::of(reply);
    const QByteArray body = utils::replyBody(reply);

    bool succeeded = false;
    bool forbidden = false;
    QString failure;
    if (netError.isError()) {
        failure = serviceFailureReason(reply);
        // Only a 401 counts as forbidden; a 403 is reported as an ordinary failure.
        forbidden = netError.status == 401 || netError.code == QNetworkReply::AuthenticationRequiredError;
        // The sync asks again every few seconds: a failure is logged when
        // it begins, not again while it goes on the same. The service's
        // message is in the line; the body's bytes are not.
        const QString logLine = QStringLiteral("Net error: %1").arg(netError.logText());
        // Ten equal failures in a row give one log line and one sendLog; a different text, or the
        // same one after an answer without a net error, is logged again.
        if (logLine != m_loggedFailure) {
            m_loggedFailure = logLine;
            qWarning().noquote() << kTag << logLine;
            APIHandler::sendLog(netError.text, QStringLiteral("error"), QString());
        }
    } else {
        m_loggedFailure.clear();
        succeeded = parsePage(body, older);
        if (!succeeded)
            failure = unreadableAnswerReason();
    }

    // The pointer is cleared and the page copied before the signal goes out, so a slot may ask for
    // the next page at once, which resets the member page.
    VuzasListPage page;
    if (older) {
        m_olderReply.clear();
        m_fetchingOlder = false;
        page = m_olderPage;
    } else {
        m_newerReply.clear();
        m_fetchingNewer = false;
        page = m_newerPage;
    }
    page.remainingVuzas = m_remainingVuzas;
    // A failed parse may leave the page half filled, so its contents are dropped.
    if (!succeeded) {
        page.vuzas.clear();
        page.deletedIds.clear();
        page.failure = failure;
    }
    if (older)
        emit olderVuzasLoaded(succeeded, forbidden, page);
    else
        emit vuzasLoaded(succeeded, forbidden, page);
}

bool VuzasListDownloader::parsePage(const QByteArray& body, bool older)
{
    VuzasListPage& page = older ? m_olderPage : m_newerPage;
    bool empty = false;
    if (!readVuzasListPage(body, page, m_newest, m_oldest, &empty))
        return false;
    m_remainingVuzas = page.remainingVuzas;
    // An empty older page marks the end for good; an empty newer page just means nothing new.
    if (empty && older)
        m_allOlderLoaded = true;
    return true;
}

void VuzasListDownloader::networkAccessibleChanged(int accessibility)
{
    if (accessibility != 0)
        return;
    // abort() makes the reply finish with an error, so replyFinished still clears the pointer and
    // signals the failure.
    if (m_newerReply)
        m_newerReply->abort();
    if (m_olderReply)
        m_olderReply->abort();
}
