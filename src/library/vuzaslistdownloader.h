#pragma once

#include "vuzaslistpage.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QNetworkReply;

// Fetches the signed-in user's vuza list from the service one page per call,
// on the worker thread of its vuza store: newer pages (modified after the
// newest time seen) and older pages (modified before the oldest time seen).
// Each page comes back by value in the signal of its kind; the downloader
// never touches the store.
class VuzasListDownloader : public QObject
{
    Q_OBJECT

public:
    // A page that has not come whole within this time has failed.
    static constexpr int kDefaultTransferTimeoutMs = 30000;

    VuzasListDownloader(const QString& token, const QDateTime& oldest, const QDateTime& newest);
    ~VuzasListDownloader() override;

    Q_INVOKABLE void loadNewerVuzas();
    Q_INVOKABLE void loadOlderVuzas();

    // A request of that kind is in flight; safe from any thread.
    bool isFetchingNewer() const { return m_fetchingNewer.load(); }
    bool isFetchingOlder() const { return m_fetchingOlder.load(); }

    // The time marks; on the downloader's thread (or before it runs there).
    QDateTime oldest() const { return m_oldest; }
    QDateTime newest() const { return m_newest; }
    bool allOlderLoaded() const { return m_allOlderLoaded; }

    // Shortened by tests; any thread, for the requests that follow.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

signals:
    void vuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page);
    void olderVuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page);

private slots:
    void replyFinished(QNetworkReply* reply);

private:
    // The manager's reachability changed (0: not accessible).
    void networkAccessibleChanged(int accessibility);
    void request(bool older);
    bool parsePage(const QByteArray& body, bool older);

    QString m_token;
    QDateTime m_oldest;
    QDateTime m_newest;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_newerReply;
    QPointer<QNetworkReply> m_olderReply;
    VuzasListPage m_newerPage;
    VuzasListPage m_olderPage;
    QString m_loggedFailure; // the failure logged last, until a page comes
    bool m_allOlderLoaded = false;
    int m_remainingVuzas = -1;
    std::atomic<int> m_transferTimeoutMs{kDefaultTransferTimeoutMs};
    std::atomic<bool> m_fetchingNewer{false};
    std::atomic<bool> m_fetchingOlder{false};
};
