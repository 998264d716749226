/*
 * Holds wanted pictures in `m_queue` while they wait, load or have failed; `m_waiting` keeps only
 * the order in which keys are to start. `download` adds a key, `startWaiting` sends what the
 * limits allow, and `onReplyFinished` leads an answer to saved files, `failed`, `unusable` or
 * `gone`. Failed keys stay queued until `scheduleRetry` arms a pause and `retry` puts them back in
 * the waiting order. `m_mutex` guards the containers and is not recursive, so the signals are
 * emitted with it released.
 */
#include "imagedownloader.h"

#include "apihandler.h"
#include "boundednetworkmanager.h"
#include "imagefolder.h"
#include "imageutils.h"
#include "networkerrorname.h"
#include "picturereader.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "tilewidth.h"
#include "webaddress.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

ImageDownloader::ImageDownloader(QObject* parent)
    : QObject(parent)
{
    // A queued `downloadFinished` can carry the list only once its type is registered.
    registerDownloadedImageTypes();
}

ImageDownloader::~ImageDownloader() = default;

void ImageDownloader::setRetryDelay(int milliseconds)
{
    m_retryDelayMs.store(milliseconds);
}

int ImageDownloader::retryDelay() const
{
    return m_retryDelayMs.load();
}

int ImageDownloader::inFlight() const
{
    return m_inFlight.load();
}

int ImageDownloader::queuedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.size();
}

void ImageDownloader::download(QString vuzaId, QString url, bool saveAdditional)
{
    // Created on the first call, so they belong to the thread that runs this slot. `scheduleRetry`
    // uses the timer without a check, which holds because only the timer and the replies lead
    // there.
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setInterval(kIdleCheckMs);
        connect(m_idleTimer, &QTimer::timeout, this, &ImageDownloader::scheduleRetry);
        m_network = new BoundedNetworkManager(this);
    }
    if (!utils::isWebAddress(QUrl(url))) {
        qWarning() << "[ImageDownloader] Picture address refused, only http and https are fetched:" << url;
        return;
    }

    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        const Key key(vuzaId, url);
        if (m_givenUp.contains(key)) {
            // Released before the signal: a directly connected slot may call back into this
            // object, and locking `m_mutex` twice in one thread would deadlock.
            lock.unlock();
            emit downloadGivenUp(vuzaId, url);
            return;
        }
        auto it = m_queue.find(key);
        if (it == m_queue.end()) {
            Item item;
            item.saveAdditional = saveAdditional;
            m_queue.insert(key, item);
            m_waiting.push_back(key);
            startWaiting();
            first = m_queue.size() == 1;
        } else if (saveAdditional) {
            it->saveAdditional = true;
        }
    }
    if (first) {
        m_idleTimer->start();
        emit syncStateChanged();
    }
}

bool ImageDownloader::canStart() const
{
    // During a retry pause new keys wait too. With 23 transfers running one more may start, with
    // 24 none.
    return !m_retryArmed && m_inFlight.load() < kMaxInFlight && isNetworkAvailable();
}

void ImageDownloader::startWaiting()
{
    while (!m_waiting.empty() && canStart()) {
        const Key key = m_waiting.front();
        m_waiting.pop_front();
        auto it = m_queue.find(key);
        if (it == m_queue.end() || it->running || it->failed)
            continue;
        start(key, *it);
    }
}

void ImageDownloader::start(const Key& key, Item& item)
{
    ++m_inFlight;
    item.running = true;
    // The flag is fixed for this transfer: a later `download` may still set it in the queued item,
    // where it counts from the next attempt on.
    const bool saveAdditional = item.saveAdditional;
    QNetworkRequest request((QUrl(key.second)));
    utils::askForWholeAnswer(request, utils::AnswerKind::Picture);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, key, saveAdditional] { onReplyFinished(reply, key, saveAdditional); });
}

void ImageDownloader::failed(const Key& key, const QString& message)
{
    bool log = false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_queue.find(key);
        if (it != m_queue.end()) {
            it->running = false;
            it->failed = true;
            log = !it->logged;
            it->logged = true;
        }
        // The ended transfer freed a place, so another waiting key may start while this one waits
        // for the pause.
        startWaiting();
    }
    if (log)
        qWarning().noquote() << message << "(tried again while it fails, not logged again)";
}

void ImageDownloader::gone(const Key& key, int status)
{
    {
        QMutexLocker lock(&m_mutex);
        m_queue.remove(key);
        m_givenUp.insert(key);
        startWaiting();
    }
    qWarning().noquote() << "[ImageDownloader] The service has no such picture (" + QString::number(status)
                                + "); it is not asked for again until the next start:"
                         << key.second;
    emit downloadGivenUp(key.first, key.second);
}

void ImageDownloader::unusable(const Key& key, Item item, const QString& failure)
{
    bool givenUp = false;
    {
        QMutexLocker lock(&m_mutex);
        item.running = false;
        if (!item.logged && failure.isEmpty())
            qWarning() << "Failed to load img from data";
        else if (!item.logged)
            qWarning().noquote() << "Failed to load img from data:" << failure;
        item.logged = true;
        // The count travels in the item taken from the queue: unusable answers 1 and 2 put it back
        // as failed, answer 3 gives the key up.
        if (++item.unusable >= kMaxUnusableAnswers) {
            m_queue.remove(key);
            m_givenUp.insert(key);
            givenUp = true;
            qWarning() << "[ImageDownloader] The picture cannot be used; it is not fetched again until the next start:"
                       << key.second;
        } else {
            item.failed = true;
            m_queue.insert(key, item);
        }
        startWaiting();
    }
    if (givenUp)
        emit downloadGivenUp(key.first, key.second);
}

bool ImageDownloader::takeQueued(const Key& key, Item* item)
{
    QMutexLocker lock(&m_mutex);
    if (!m_queue.contains(key))
        return false;
    *item = m_queue.take(key);
    return true;
}

void ImageDownloader::onReplyFinished(QNetworkReply* reply, const Key& key, bool saveAdditional)
{
    // Counted down first, since the branches below call `startWaiting`, which at the limit would
    // still find 24 transfers and start nothing.
    --m_inFlight;
    utils::restoreNetworkAccess(reply);
    reply->deleteLater();
    const QByteArray body = utils::replyBody(reply);

    const QNetworkReply::NetworkError error = utils::replyError(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before the error: Qt reports 404 and 410 as errors too, and `failed` would have them
    // tried again without end.
    if (status == 404 || status == 410) {
        gone(key, status);
    } else if (utils::answerTooLarge(reply)) {
        // Past the bound of pictures: it will not shrink by asking again.
        Item item;
        if (takeQueued(key, &item))
            unusable(key, item);
    } else if (error != QNetworkReply::NoError) {
        QString message;
        QDebug(&message) << "Net error: " << networkErrorName(error) << utils::replyErrorString(reply)
                         << utils::bodyForLog(body);
        failed(key, message);
    } else {
        QImage image;
        Item item;
        // Taken out first, so that decoding and saving run without the mutex; `unusable` puts the
        // key back when another attempt is due.
        const bool queued = takeQueued(key, &item);
        QImage listCopy;
        QString failure;
        const int width = TileWidth::value() > 0 ? TileWidth::value() : kListHeight;
        // The picture at its own size is decoded only when it is kept.
        if (!decodePicture(body, width, saveAdditional ? &image : nullptr, &listCopy, &failure)) {
            if (queued)
                unusable(key, item, failure);
        } else {
            if (queued) {
                DownloadedImageInfoList infos;
                const QString listPath = ImageFolder::saveNewPng(listCopy);
                if (!listPath.isEmpty())
                    infos.append(DownloadedImageInfo{listCopy.size(), DownloadedImageInfo::ListCopy, listPath});
                if (!listPath.isEmpty() && saveAdditional) {
                    const QString originalPath = ImageFolder::saveNewPng(image);
                    if (!originalPath.isEmpty())
                        infos.append(DownloadedImageInfo{image.size(), DownloadedImageInfo::Original, originalPath});
                }
                // All wanted files or none: with `saveAdditional` and only the gallery copy
                // written, 1 is not 2, so that file is removed and the attempt counts as unusable.
                if (infos.size() == (saveAdditional ? 2 : 1)) {
                    emit downloadFinished(key.first, key.second, infos);
                    QMutexLocker lock(&m_mutex);
                    startWaiting();
                } else {
                    // Nothing usable was written.
                    for (const DownloadedImageInfo& info : qAsConst(infos))
                        QFile::remove(info.path);
                    item.saveAdditional = item.saveAdditional || saveAdditional;
                    unusable(key, item);
                }
            }
        }
    }

    // Runs after the branches have started waiting keys, so a pause is armed only when nothing is
    // left in flight.
    scheduleRetry();
    if (m_inFlight.load() == 0)
        emit syncStateChanged();
}

bool ImageDownloader::decodePicture(const QByteArray& body, int listWidth, QImage* picture, QImage* listCopy,
                                    QString* failure)
{
    PictureReader reader(body);
    const QSize box = utils::fitToWidth(reader.size(), QSize(listWidth, kListHeight));
    if (picture) {
        *picture = reader.read();
        // The copy is scaled from the picture already decoded. When that decoding failed,
        // `listCopy` is not written, so the result depends on the caller passing in a null image.
        if (!picture->isNull())
            *listCopy = PictureReader::scaledInto(*picture, box);
    } else {
        // A picture smaller than the box is read at its size and enlarged.
        const QImage read = reader.readScaled(box);
        *listCopy = read.isNull() ? read : PictureReader::scaledInto(read, box);
    }
    if (listCopy->isNull() && failure)
        *failure = reader.errorText();
    return !listCopy->isNull();
}

void ImageDownloader::scheduleRetry()
{
    QMutexLocker lock(&m_mutex);
    // Nothing waits: nothing is looked at until a key is queued again.
    if (m_queue.isEmpty())
        m_idleTimer->stop();
    // One pause at a time: with the default delay it lasts 3000 ms, and the idle checks that come
    // every 1000 ms meanwhile return here because it is armed.
    if (m_inFlight.load() > 0 || m_retryArmed || m_queue.isEmpty())
        return;
    m_retryArmed = true;
    QTimer::singleShot(m_retryDelayMs.load(), this, &ImageDownloader::retry);
}

void ImageDownloader::retry()
{
    QMutexLocker lock(&m_mutex);
    // Cleared before `startWaiting`, since `canStart` refuses while it is set.
    m_retryArmed = false;
    // A failed key left `m_waiting` when it started, so adding it at the back makes no duplicate.
    // Keys that have not started yet are still in there and go out with the same call below.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->failed && !it->running) {
            it->failed = false;
            m_waiting.push_back(it.key());
        }
    }
    startWaiting();
}
