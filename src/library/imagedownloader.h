#pragma once

#include "downloadedimageinfo.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Downloads vuza pictures on a thread of its own: a queue of wanted
// (vuza id, address) keys, at most 24 GETs at once, each picture decoded,
// saved as PNG files in the image folder (a gallery-size copy, and the
// picture at its own size when asked) and reported back. A key leaves the
// queue when its picture was saved; a key that failed for a passing reason
// (no connection, an error of the service) is tried again about three
// seconds after the downloader went idle, and is logged at its first
// failure only. A picture the service says it does not have (404, 410),
// or one that came unusable too often (larger than the bound of pictures,
// or no picture), is given up until the next start.
// While keys wait it looks every second whether they can go (the network
// back, a retry due); with none queued it does nothing at all.
class ImageDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxInFlight = 24;
    static constexpr int kDefaultRetryDelayMs = 3000;
    static constexpr int kMaxUnusableAnswers = 3;
    static constexpr int kIdleCheckMs = 1000;
    // The bound of gallery copies while the gallery has not laid out tiles.
    static constexpr int kListHeight = 300;

    explicit ImageDownloader(QObject* parent = nullptr);
    ~ImageDownloader() override;

    // The picture a downloaded body holds (unless picture is null: then
    // only the copy is decoded, at its size where the format allows) and
    // its gallery copy, fitted to the list width and kListHeight; false,
    // with the reason in failure, when the body is no picture or one of
    // more pixels than PictureReader admits.
    static bool decodePicture(const QByteArray& body, int listWidth, QImage* picture, QImage* listCopy,
                              QString* failure = nullptr);

    // The pause before failed keys are tried again; any thread.
    void setRetryDelay(int milliseconds);
    int retryDelay() const;

    // Any thread.
    int inFlight() const;
    int queuedCount() const;

public slots:
    // Queues the key; a key queued already keeps its one transfer and only
    // takes over a true saveAdditional for later attempts. Addresses other
    // than http and https are refused.
    void download(QString vuzaId, QString url, bool saveAdditional);

signals:
    void downloadFinished(QString vuzaId, QString url, DownloadedImageInfoList images);
    // The picture is not fetched again in this run; also told again to
    // whoever asks for it later.
    void downloadGivenUp(QString vuzaId, QString url);
    // The queue became non-empty, or the last transfer ended.
    void syncStateChanged();

private:
    using Key = QPair<QString, QString>;
    struct Item
    {
        bool saveAdditional = false;
        bool running = false;
        bool failed = false; // waits for the retry
        int unusable = 0;    // answers that could not be decoded or saved
        bool logged = false; // its failure is in the log already
    };

    // Under the mutex.
    void startWaiting();
    bool canStart() const;
    void start(const Key& key, Item& item);

    void onReplyFinished(QNetworkReply* reply, const Key& key, bool saveAdditional);
    // Takes the key out of the queue; false when it is no longer queued.
    bool takeQueued(const Key& key, Item* item);
    // A failure worth another try; `message` goes to the log the first time.
    void failed(const Key& key, const QString& message);
    // The service does not have the picture: given up until the next start.
    void gone(const Key& key, int status);
    // A picture that came but could not be decoded or saved: tried again a
    // few times, then given up until the next start.
    // The reason, when given, is logged with the first failure.
    void unusable(const Key& key, Item item, const QString& failure = QString());
    void scheduleRetry();
    void retry();

    QNetworkAccessManager* m_network = nullptr;
    mutable QMutex m_mutex;
    QHash<Key, Item> m_queue;
    QSet<Key> m_givenUp; // pictures that came unusable too often; until the next start
    std::deque<Key> m_waiting; // queued keys not started yet, oldest first
    QTimer* m_idleTimer = nullptr;
    std::atomic<int> m_inFlight{0};
    bool m_retryArmed = false;
    std::atomic<int> m_retryDelayMs{kDefaultRetryDelayMs};
};
