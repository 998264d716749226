/*
 * Keeps one user's vuzas in memory and in step with the service. After sign-in the cached file is
 * read on a writer thread, its records are taken into the container, and a downloader on its own
 * thread then delivers pages of changes that are merged on the GUI thread. Edits and removals take
 * effect locally first, are stored in the settings, and are sent one at a time until the service
 * accepts or finally refuses them. A search store can be attached to a history store: it hands its
 * edits over and gets each merged page. Stop flags, a user generation and the slots for replies in
 * flight keep late results of an earlier user out.
 */
#include "vuzascontroller.h"

#include "apihandler.h"
#include "appdirs.h"
#include "breadcrumbs.h"
#include "equations.h"
#include "fatalsignals.h"
#include "lastrequestinfo.h"
#include "leftuntilexit.h"
#include "logwriter.h"
#include "networkerrorname.h"
#include "pathsegment.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "resultformat.h"
#include "serveraddresses.h"
#include "servicefailure.h"
#include "settingskeys.h"
#include "usersetting.h"
#include "vuzaslistdownloader.h"
#include "webaddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

const char* const kTag = "[VuzasController]";

// Gives 0 when no HTTP answer came at all, for instance after a lost connection, because the
// attribute is then an invalid variant. Callers count on that: 0 is not a permanent refusal, so
// the work stays queued.
int httpStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A refusal that asking again will not change: a 4xx answer other than
// 401 (the token), 408 (time-out) and 429 (rate limit).
bool isPermanentRefusal(int status)
{
    // So 404 and 422 are final, while 401, 429, 503 and the 0 of a network failure are not.
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

QByteArray indentedJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Lets a reply in flight run out unheard: it only disposes of itself.
void abandonReply(QPointer<QNetworkReply>& reply, QObject* store)
{
    if (!reply)
        return;
    // Cuts only the connections to the store. The request itself is not aborted, so the service
    // may still carry it out; its answer just reaches no handler.
    QObject::disconnect(reply, nullptr, store, nullptr);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Frees the slot at once, so that the next user's first request need not wait for the old
    // answer.
    reply.clear();
}

// Disposes of a finished reply. True when it is the one in flight of its
// kind: that slot is then free and the shared reply check has run; a stale
// reply gives false and is otherwise ignored.
bool takeCurrentReply(QNetworkReply* reply, QPointer<QNetworkReply>& current)
{
    // Deferred deletion, because this runs inside the reply's own finished signal and the callers
    // go on reading its error, status and body after this returns.
    reply->deleteLater();
    if (reply != current)
        return false;
    current.clear();
    utils::restoreNetworkAccess(reply);
    return true;
}

} // namespace

// Sets up the worker thread and the signals but loads nothing; that starts with setUser(). The
// last sync is dated a day back so that the first timer tick synchronises even while the window is
// hidden, provided the interval for hidden windows is shorter than a day.
VuzasController::VuzasController(QObject* parent, QNetworkAccessManager* network)
    : QObject(parent)
    , m_network(network)
    , m_images(this)
    , m_container(&m_images)
    , m_lastSync(QDateTime::currentDateTime().addDays(-1))
{
    // The downloader's signals carry a page across threads in queued connections, which need the
    // type registered before the first one is delivered.
    registerVuzasListPageType();
    connect(&m_images, &VuzasImageController::syncStateChanged, this, &VuzasController::syncStateChanged);
    // offerPictures() does nothing while the image index is loading, so the end of that load has
    // to call it again.
    connect(&m_images, &VuzasImageController::loadEnded, this, &VuzasController::offerPictures);
    // On by default, as for a store that writes a file; setSearchStore() turns it off for a search
    // store.
    m_container.setRecordingChanges(true);
    m_thread.setObjectName(QStringLiteral("vuzas-list"));
    FatalSignals::prepareOnStart(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

VuzasController::~VuzasController()
{
    // Saves on their way are written; reads are not waited for.
    m_offering = false;
    // Raises the stop flag first, so that a long file read still running ends early instead of
    // holding up the shutdown.
    stopLoading();
    // The downloader lives on the worker thread, which deletes it on its way out.
    detachDownloader();
    // Has to follow the detaching: the deletion asked for there is carried out by the worker
    // thread before it is gone, and wait() makes sure that has happened before the members are
    // destroyed.
    m_thread.quit();
    m_thread.wait();
}

QString VuzasController::userHex(const QString& user)
{
    // Hex digits of the UTF-8 bytes are valid in a file name and a settings key whatever the user
    // name contains, and different names stay different: "ab" becomes "6162".
    return QString::fromLatin1(user.toUtf8().toHex().toUpper());
}

QString VuzasController::cacheFilePath(const QString& user)
{
    return QStringLiteral("%1/vuzas-%2.dat").arg(utils::stateDir(), userHex(user));
}

void VuzasController::setSyncInterval(int milliseconds)
{
    // Remembered as well as applied, since the timer exists only while a user is signed in and
    // setUser() takes the interval from here when it creates one.
    m_syncIntervalMs = milliseconds;
    if (m_syncTimer)
        m_syncTimer->setInterval(milliseconds);
}

void VuzasController::detachDownloader()
{
    if (!m_downloader)
        return;
    // Disconnected before the deletion is queued, because the downloader lives on another thread
    // and may go on emitting until that thread gets round to deleting it.
    disconnect(m_downloader, nullptr, this, nullptr);
    m_downloader->deleteLater();
    // The null pointer also tells sync() and loadOlderVuzas() that there is nothing to ask, and
    // the merge that there is nothing to accept.
    m_downloader = nullptr;
}

void VuzasController::setUser(const QString& user, const QString& token)
{
    // Nothing of the user before is waited for: a read of their file on its
    // way is dropped, their saves not yet begun are skipped, and their file
    // is deleted on its thread once what is being written to it is done
    // (a save would otherwise bring it back).
    m_readStop.stop();
    // Jobs already queued keep the old flags and see them raised; the fresh flags assigned below
    // are for the new user's jobs only. Assigning without raising first would leave the old jobs
    // running on.
    m_userStop.stop();
    m_readStop = StopFlag();
    m_userStop = StopFlag();
    // A read that finished just before the switch may already have queued its result for this
    // thread, where no stop flag reaches it. onFileRead() compares this number and ignores such a
    // result.
    ++m_userGeneration;
    m_readingFile = false;
    m_toOffer.clear();
    m_offering = false;
    const QString previousPath = m_cachePath;
    // Posted to the same writer as the reads and saves, so it takes its turn after a save in
    // progress and before the jobs posted for the new user further down.
    if (!previousPath.isEmpty())
        m_writer.post([previousPath] { QFile::remove(previousPath); });
    m_cachePath.clear();
    // The previous user's unconfirmed removals stay under that user's key
    // (they are written there at every change) until the service confirms them.
    m_pendingRemovalsSetting = SettingsEntry<QVariantList>(QString(), QVariantList());
    m_pendingEditsSetting = PendingEdits();
    detachDownloader();

    // The records of the user before are freed on the file thread: a large
    // store's take the GUI thread a good tenth of a second.
    auto leaving = std::make_shared<VuzasContainer>(nullptr);
    leaving->adopt(std::move(m_container));
    m_writer.post([leaving]() mutable { leaving.reset(); });
    m_container.clear();
    m_pendingRemovals.clear();
    m_confirmedRemovals.clear();
    // Unsent edits, and the edits shown, belong to the user who made them;
    // answers still to come belong to the previous user's requests.
    if (token.isEmpty() || user != m_user) {
        m_pendingPatches.clear();
        m_lastFailedPatchId.clear();
        m_localChanges.clear();
        stopChangeTimer();
        abandonReply(m_removalReply, this);
        abandonReply(m_writeReply, this);
        abandonReply(m_removeAllReply, this);
    }
    m_token = token;
    m_user = token.isEmpty() ? QString() : user;

    // An empty token means signed out: no timer, no cache path and no downloader, which makes
    // saveState() and sync() return at once.
    if (token.isEmpty()) {
        delete m_syncTimer;
        m_syncTimer = nullptr;
        emit vuzasCountChanged();
        return;
    }

    if (!m_syncTimer) {
        m_syncTimer = new QTimer(this);
        m_syncTimer->setInterval(m_syncIntervalMs);
        connect(m_syncTimer, &QTimer::timeout, this, &VuzasController::onSyncTimer);
    }
    m_syncTimer->start();
    // Runs once control is back in the event loop. If the file is still being read there is no
    // downloader yet and the call does nothing; onFileRead() then repeats it.
    QTimer::singleShot(1, this, &VuzasController::sync);

    const QString hex = userHex(user);
    m_cachePath = cacheFilePath(user);
    m_pendingRemovalsSetting = SettingsEntry<QVariantList>(QStringLiteral("REMV2-") + hex, QVariantList());
    if (!isSearchStore()) {
        m_pendingEditsSetting = PendingEdits(hex);
        // Edits left unsent by an earlier session go back into the queue, and the next timer tick
        // tries to send them.
        m_pendingPatches = m_pendingEditsSetting.load();
    }

    // Read by both kinds of store: applyPage() checks this set so that a vuza removed by the user
    // does not come back with a page from the service.
    if (m_pendingRemovalsSetting.contains()) {
        for (const QVariant& id : m_pendingRemovalsSetting.value())
            m_pendingRemovals.insert(id.toString());
    }

    // The search store holds search hits only, which follow the history
    // store's sync: it neither reads the file nor syncs on its own. The file
    // of the user before is going (on the file thread, which looks again
    // whether there is one to read).
    if (!isSearchStore()) {
        // When the same user signs in again the path is unchanged and its file is already queued
        // for deletion, so it is not read and the list is loaded from the service instead.
        if (m_cachePath != previousPath && QFile::exists(m_cachePath)) {
            readFileInBackground();
        } else {
            // The copy the saves are written from starts empty, also after a
            // read of the user before was dropped half-way.
            m_writer.post([copy = m_savedVuzas, whole = m_savedVuzasWhole] {
                copy->clear();
                *whole = true;
            });
            // Two null times stand for an empty store, the same as after a file that could not be
            // used, so the downloader starts from nothing.
            startDownloader(QDateTime(), QDateTime());
        }
    }

    emit vuzasCountChanged();
}

void VuzasController::readFileInBackground()
{
    m_readingFile = true;
    // The copy the saves are written from is read from the file before any
    // save runs, on the same thread: the emptying for the switch is not
    // for it, and what is added meanwhile goes on top of the file's vuzas.
    m_container.takeChanges();
    // The job works on values captured here, not on members, because the store may have moved on
    // to another user by the time it runs. The pointer to the store serves only to post the result
    // back to its thread.
    m_writer.post([this, copy = m_savedVuzas, whole = m_savedVuzasWhole, path = m_cachePath,
                   generation = m_userGeneration, stop = m_readStop] {
        QElapsedTimer timer;
        timer.start();
        // Looked up again on this thread, since a deletion queued earlier may have run after the
        // check in setUser().
        const bool found = !stop.isStopped() && QFile::exists(path);
        bool read = false;
        if (found)
            read = copy->loadFromFile(path, stop);
        else
            copy->clear();
        if (stop.isStopped()) {
            // Marks the copy as not holding the file's records, so the saves queued behind this
            // job return without writing. Otherwise a near-empty copy would replace a full file.
            // The mark stays until a later job for a user sets it again.
            copy->clear();
            *whole = false;
            qInfo() << kTag << "Vuzas file read stopped after" << timer.elapsed() << "ms";
            return;
        }
        *whole = true;
        // A second container, because the store will take this one's sets over whole while the
        // first stays on the file thread for later saves. The copying and the list are made here
        // to spare the GUI thread.
        auto records = std::make_shared<VuzasContainer>(*copy);
        auto listed = std::make_shared<QVector<VelquorVuzaPtr>>(copy->vuzas());
        const qint64 elapsed = timer.elapsed();
        // The store outlives the jobs of its writer, which goes first.
        QMetaObject::invokeMethod(
            this,
            [this, records, listed, found, read, elapsed, generation] {
                onFileRead(generation, found, read, records, listed, elapsed);
            },
            Qt::QueuedConnection);
    });
}

void VuzasController::onFileRead(quint64 generation, bool found, bool read,
                                 const std::shared_ptr<VuzasContainer>& records,
                                 const std::shared_ptr<QVector<VelquorVuzaPtr>>& listed, qint64 elapsedMs)
{
    // The result belongs to a user who has left; even m_readingFile must stay untouched, as it may
    // describe the read of the new user.
    if (generation != m_userGeneration)
        return;
    m_readingFile = false;
    QDateTime oldest;
    QDateTime newest;
    if (read) {
        // The times tell the downloader where to continue in both directions; modifiedAt counts
        // seconds since the epoch in UTC. A readable file without records leaves both null, as if
        // there were no file.
        if (!records->isEmpty()) {
            oldest = QDateTime::fromSecsSinceEpoch(records->first()->modifiedAt, Qt::UTC);
            newest = QDateTime::fromSecsSinceEpoch(records->last()->modifiedAt, Qt::UTC);
        }
        // Records that came in while the file was read are kept by adopt(), which is why this is
        // not a plain assignment.
        m_container.adopt(std::move(*records));
        m_toOffer = std::move(*listed);
        m_offering = true;
    } else if (found) {
        // A cache that cannot be read is no cache: start over with a full
        // synchronisation.
        qWarning() << kTag << "The vuzas file cannot be used; it is deleted and the vuzas are loaded again:"
                   << m_cachePath;
        // The copy on the file thread is empty and marked whole after a failed load, so the next
        // save writes a new file from what the service sends.
        QFile::remove(m_cachePath);
    }
    if (found) {
        qInfo() << kTag << "Vuzas file read:" << m_container.size() << "vuzas in" << elapsedMs
                << "ms, clock:" << LogWriter::clockMs();
        if (elapsedMs >= 1000)
            APIHandler::sendLog(QStringLiteral("loading %1").arg(elapsedMs), QStringLiteral("info"), QString());
    }

    // The file may have been written before a deletion that the service
    // has not yet confirmed: such a vuza is gone for the user.
    for (const QString& id : m_pendingRemovals) {
        // The held record is looked up for its creation time, which remove() needs beside the id.
        if (const VelquorVuzaPtr held = m_container.find(id))
            m_container.remove(id, held->createdAt, true);
    }
    // Must come before sync(), which returns at once without a downloader, and after the reading,
    // which supplies the two times.
    startDownloader(oldest, newest);
    // The sync asked for while the file was read.
    sync();
    emit vuzasCountChanged();
    offerPictures();
}

void VuzasController::offerPictures()
{
    // Called from three places: the end of the file read, the end of the index load and its own
    // timer. Whichever comes last of the first two starts the work, and m_offering turns away
    // calls that come after the list is done.
    if (!m_offering || m_images.isLoading())
        return;
    // A slice short enough that the GUI thread stays free in between.
    constexpr qint64 kSliceMs = 8;
    QElapsedTimer slice;
    slice.start();
    for (int n = 1; !m_toOffer.isEmpty(); ++n) {
        // Taken from the end, where removal moves no other element; with a large list, taking from
        // the front could cost far more.
        const VelquorVuzaPtr vuza = m_toOffer.takeLast();
        // One changed or removed since has been offered as it is now.
        if (m_container.find(vuza->id) == vuza)
            m_images.requestImages(vuza, QPixmap());
        // The clock is read once per 64 records, since reading it for each would cost more than it
        // saves. A slice can thus overrun by up to 63 records; the rest waits for the next pass of
        // the event loop.
        if (n % 64 == 0 && slice.elapsed() >= kSliceMs) {
            QTimer::singleShot(0, this, &VuzasController::offerPictures);
            return;
        }
    }
    // Assigning a new vector gives the memory back, and the flag is cleared before the signal so
    // that a listener calling back finds the work finished. An empty list gets here directly and
    // still emits picturesKnown.
    m_toOffer = QVector<VelquorVuzaPtr>();
    m_offering = false;
    emit picturesKnown();
}

void VuzasController::startDownloader(const QDateTime& oldest, const QDateTime& newest)
{
    // Created without a parent, because Qt does not move an object that has one to another thread.
    m_downloader = new VuzasListDownloader(m_token, oldest, newest);
    m_downloader->setObjectName(QStringLiteral("vuzas-downloader"));
    m_downloader->moveToThread(&m_thread);
    // The queued connection brings each page to the GUI thread, where the container may be
    // touched.
    connect(m_downloader, &VuzasListDownloader::vuzasLoaded, this, &VuzasController::onNewerVuzasLoaded,
            Qt::QueuedConnection);
    connect(m_downloader, &VuzasListDownloader::olderVuzasLoaded, this, &VuzasController::onOlderVuzasLoaded,
            Qt::QueuedConnection);
}

void VuzasController::setSearchStore(VuzasController* history)
{
    // Links both ways: through m_history this store looks up newer records and hands over edits,
    // and through m_search the history store passes on each page it merged. A search store's hits
    // go to no file, so their changes are not recorded.
    m_history = history;
    m_container.setRecordingChanges(!history);
    if (history)
        history->m_search = this;
}

void VuzasController::setMainWindow(QWidget* window)
{
    m_mainWindow = window;
}

bool VuzasController::isMainWindowShown() const
{
    return m_mainWindow && m_mainWindow->isVisible() && !m_mainWindow->isMinimized();
}

void VuzasController::saveState()
{
    // Without a signed-in user there is no file to write to.
    if (m_cachePath.isEmpty())
        return;
    if (m_container.hasUnsavedChanges()) {
        // Only the changes since the last save cross to the file thread, where they are replayed
        // on its own copy and the whole file is written from that. The cost on this thread follows
        // the number of changes, not the size of the store. Taking them also marks them as saved,
        // so a second call in a row posts nothing.
        auto changes = std::make_shared<VuzasContainer::Changes>(m_container.takeChanges());
        m_writer.post([copy = m_savedVuzas, whole = m_savedVuzasWhole, changes, path = m_cachePath,
                       stop = m_userStop] {
            // The user went since (the file goes too), or the copy is short
            // of the file's vuzas: the file stays as it is.
            if (stop.isStopped() || !*whole)
                return;
            copy->apply(*changes);
            copy->saveToFile(path);
        });
    }
    // The returned job can be empty, in which case there is nothing to write for the pictures.
    if (std::function<void()> job = m_images.takeSaveJob())
        m_picturesWriter.post(std::move(job));
}

void VuzasController::loadImages()
{
    m_picturesWriter.post(m_images.takeLoadJob());
    // Posted after the load and with housekeeping priority, so that the sweep does not delay the
    // pictures the user is waiting for.
    m_picturesWriter.post(m_images.takeSweepJob(), BackgroundWriter::kHousekeeping);
}

void VuzasController::stopLoading()
{
    // Once raised, the flag makes a running or queued read leave the file thread's copy marked as
    // incomplete, so later saves keep the existing file.
    m_readStop.stop();
    m_images.stopLoading();
}

void VuzasController::waitForSaved()
{
    // Blocks the calling thread until both writers have finished. Call saveState() before it for
    // the latest changes to be included, and stopLoading() if a read should not be waited for.
    m_writer.waitForDone();
    m_picturesWriter.waitForDone();
}

void VuzasController::leaveRecordsUntilExit()
{
    // The records are moved out and kept alive so that the exit does not spend time freeing them
    // one by one. The container has been moved from afterwards, so this belongs after the last use
    // of the records.
    auto held = std::make_shared<VuzasContainer>(nullptr);
    held->adopt(std::move(m_container));
    leaveUntilExit(held);
    leaveUntilExit(m_savedVuzas);
    leaveUntilExit(std::make_shared<QVector<VelquorVuzaPtr>>(std::exchange(m_toOffer, {})));
    m_images.leaveIndexUntilExit();
}

void VuzasController::storePendingRemovals()
{
    // Only the history store keeps them; the search store reads the same key
    // and must not overwrite it with its own view.
    if (isSearchStore() || m_pendingRemovalsSetting.key().isEmpty())
        return;
    // Work the service has not confirmed yet: on disk at once, so that a
    // crash right after the change still leaves it to be sent.
    if (m_pendingRemovals.empty()) {
        // An empty set removes the key instead of storing an empty list, so the check with
        // contains() at the next sign-in finds nothing to read.
        m_pendingRemovalsSetting.removeNow();
        return;
    }
    QVariantList ids;
    for (const QString& id : m_pendingRemovals)
        ids.append(id);
    m_pendingRemovalsSetting.setValueNow(ids);
}

// Accessors

int VuzasController::vuzasCount() const
{
    return m_container.size();
}

QVector<VelquorVuzaPtr> VuzasController::vuzas() const
{
    return m_container.vuzas();
}

VelquorVuzaPtr VuzasController::findVuza(const QString& id) const
{
    return m_container.find(id);
}

VelquorVuzaPtr VuzasController::firstVuza() const
{
    return m_container.first();
}

VelquorVuzaPtr VuzasController::lastVuza() const
{
    return m_container.last();
}

VelquorVuzaPtr VuzasController::nextVuza(const VelquorVuzaPtr& vuza) const
{
    return m_container.next(vuza);
}

VelquorVuzaPtr VuzasController::previousVuza(const VelquorVuzaPtr& vuza) const
{
    return m_container.previous(vuza);
}

QPair<int, int> VuzasController::vuzaPosition(const QString& id, qint64 createdAt) const
{
    return m_container.position(id, createdAt);
}

QPair<int, int> VuzasController::vuzaPosition(const VelquorVuzaPtr& vuza) const
{
    if (!vuza)
        return qMakePair(0, m_container.size());
    return m_container.position(vuza->id, vuza->createdAt);
}

LocalChange VuzasController::findLocalChange(const QString& id) const
{
    // Looks at the edits shown, then at the unsent ones, then asks the history store. The unsent
    // list is searched from its end so that the latest edit wins: with edits of a, b and a again,
    // the third is returned for a. An edit too old to be in the first map is still found while it
    // waits to be sent.
    const auto it = m_localChanges.constFind(id);
    if (it != m_localChanges.constEnd())
        return *it;
    for (auto patch = m_pendingPatches.crbegin(); patch != m_pendingPatches.crend(); ++patch) {
        if (patch->id == id)
            return *patch;
    }
    return m_history ? m_history->findLocalChange(id) : LocalChange();
}

QString VuzasController::vuzaLatex(const VelquorVuzaPtr& vuza) const
{
    if (!vuza)
        return QString();
    const LocalChange change = findLocalChange(vuza->id);
    // No edit found gives a change whose id does not match, and the held record is used. An edit
    // of the text alone carries no formula, so an empty one is returned then and not the outdated
    // formula of the record.
    return change.id == vuza->id ? change.latex : vuza->latex;
}

QString VuzasController::vuzaText(const VelquorVuzaPtr& vuza) const
{
    if (!vuza)
        return QString();
    const LocalChange change = findLocalChange(vuza->id);
    return change.id == vuza->id ? change.text : vuza->text;
}

QStringList VuzasController::pendingRemovals() const
{
    QStringList ids;
    for (const QString& id : m_pendingRemovals)
        ids.append(id);
    return ids;
}

// Adding and merging

bool VuzasController::addVuza(const VelquorVuzaPtr& vuza, bool emitCountChanged, const QPixmap& local)
{
    if (!vuza) {
        qCritical() << kTag << "Null vuza";
        return false;
    }
    if (vuza->id.isEmpty()) {
        qCritical() << kTag << "Empty id";
        return false;
    }
    // A search store may hold a newer copy in its history store than the search returned; that one
    // is taken before comparing with the record held here.
    const VelquorVuzaPtr record = historyCopy(vuza);
    const VelquorVuzaPtr held = m_container.find(record->id);
    if (!held) {
        // True is returned for this case only, so callers can tell a new vuza from one that was
        // replaced or was the same already.
        m_container.insert(record, true, local);
        if (emitCountChanged)
            emit vuzasCountChanged();
        return true;
    }
    if (*held == *record)
        return false;
    replaceHeld(held, record);
    return false;
}

VelquorVuzaPtr VuzasController::historyCopy(const VelquorVuzaPtr& vuza) const
{
    if (!m_history)
        return vuza;
    const VelquorVuzaPtr kept = m_history->findVuza(vuza->id);
    // On equal times the history store's record wins, so both stores share one object. Kept at 200
    // and offered at 150 or 200 gives the kept one; offered at 250 gives the offered one.
    return kept && kept->modifiedAt >= vuza->modifiedAt ? kept : vuza;
}

void VuzasController::replaceHeld(const VelquorVuzaPtr& held, const VelquorVuzaPtr& fresh)
{
    // A new rendering means the service has taken the local edit.
    if (!fresh->renderedImageUrl.isEmpty() && !fresh->hasSameRenderedImage(*held))
        eraseLocalChange(fresh->id);
    m_container.replace(held, fresh);
    emit vuzaUpdated(fresh->id);
}

void VuzasController::onNewerVuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page)
{
    // A page queued by a downloader that has since been replaced must not be merged into the new
    // user's records.
    if (sender() != m_downloader)
        return;
    mergeLoadedVuzas(succeeded, forbidden, false, page);
}

void VuzasController::onOlderVuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page)
{
    if (sender() != m_downloader)
        return;
    mergeLoadedVuzas(succeeded, forbidden, true, page);
}

void VuzasController::mergeLoadedVuzas(bool succeeded, bool forbidden, bool older, const VuzasListPage& page)
{
    // Both pointers compared by the callers can be null, when a queued page arrives after its
    // downloader was detached and no new one exists. The comparison then passes, and this check
    // stops the page.
    if (!m_downloader)
        return;
    emit syncStateChanged();
    // Only the newer direction counts as a sync. A refused token is reported through
    // receivedForbidden alone, so the user is not told twice.
    if (!older && !forbidden)
        emit syncFinished(succeeded ? QString() : page.failure);
    if (!succeeded) {
        if (forbidden)
            emit receivedForbidden();
        return;
    }

    if (!older) {
        utils::UserSetting setting;
        // A negative number means no limit: 5 is stored as limited with 5 left, 0 as limited with
        // none left, and -1 as not limited.
        if (page.remainingVuzas >= 0) {
            setting.limited = 1;
            setting.remainingVuzas = page.remainingVuzas;
        } else {
            setting.limited = 0;
            setting.remainingVuzas = 0;
        }
        utils::setUserSetting(setting);
        emit remainingVuzasUpdated();
    }

    applyPage(page);
    // The search store's hits follow this sync: they take the records
    // merged here, so that both stores hold the same ones.
    if (m_search)
        m_search->applyPage(page);
}

void VuzasController::applyPage(const VuzasListPage& page)
{
    bool countChanged = false;
    bool added = false;
    for (const QString& id : page.deletedIds) {
        // The service itself lists the id as deleted, so the removal need not be sent any more.
        // While a removal is in flight the entry stays, since onRemovalFinished() clears up after
        // its own answer. Nothing is left to remove here because the record went when the user
        // removed it.
        if (m_pendingRemovals.count(id) && !m_removalReply) {
            m_pendingRemovals.erase(id);
            storePendingRemovals();
            continue;
        }
        if (const VelquorVuzaPtr held = m_container.find(id)) {
            // False, because the service already knows of this deletion and must not be asked for
            // it again.
            removeVuzaLocally(held, false);
            countChanged = true;
        }
    }
    for (const VelquorVuzaPtr& vuza : page.vuzas) {
        if (!vuza) {
            qCritical() << kTag << "Null vuza";
            continue;
        }
        if (vuza->id.isEmpty()) {
            qCritical() << kTag << "Empty id";
            continue;
        }
        // The page may have been put together before the removal reached the service. Without this
        // check the vuza would reappear in front of the user.
        if (m_pendingRemovals.count(vuza->id) || m_confirmedRemovals.count(vuza->id))
            continue;
        const VelquorVuzaPtr held = m_container.find(vuza->id);
        if (!held) {
            // Pages only refresh a search store's hits; a vuza it does not hold was not found by
            // the search and is not added.
            if (isSearchStore())
                continue;
            m_container.insert(vuza, true);
            countChanged = true;
            added = true;
        } else if (!(*held == *vuza)) {
            replaceHeld(held, vuza);
        }
    }
    // One signal for the whole page, however many records came or went, so that views update once.
    if (countChanged)
        emit vuzasCountChanged();
    if (added)
        emit vuzasAdded();
}

// Synchronisation

void VuzasController::onSyncTimer()
{
    // This is also the retry for work that failed in passing or was queued while offline: those
    // failures schedule nothing themselves.
    if (!m_pendingRemovals.empty())
        sendPendingRemoval();
    if (!m_pendingPatches.isEmpty())
        sendPendingPatch();
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 elapsed = m_lastSync.msecsTo(now);
    // With the window in view every tick synchronises; hidden or minimised, only once the longer
    // interval has passed since the last sync made here.
    if (isMainWindowShown() || elapsed > m_hiddenSyncIntervalMs) {
        m_lastSync = now;
        sync();
    }
}

void VuzasController::sync()
{
    // The search store's hits are brought up to date by the history store's
    // sync; its edits shown still age.
    if (isSearchStore()) {
        dropStaleLocalChanges();
        return;
    }
    // One fetch of newer vuzas at a time. No downloader means nobody is signed in or the file is
    // still being read.
    if (!m_downloader || m_downloader->isFetchingNewer())
        return;
    dropStaleLocalChanges();
    // Queued, so that the method runs on the downloader's own thread. It is called by name, so a
    // rename there would show only at run time.
    if (isNetworkAvailable())
        QMetaObject::invokeMethod(m_downloader, "loadNewerVuzas", Qt::QueuedConnection);
    emit syncStateChanged();
}

void VuzasController::dropStaleLocalChanges()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (auto it = m_localChanges.begin(); it != m_localChanges.end();) {
        const qint64 age = it->changedAt.secsTo(now);
        // A negative age means the clock was set back after the edit; such an edit would otherwise
        // outlive its time by the size of the step.
        if (age < 0 || age >= m_editFreshnessSeconds)
            it = m_localChanges.erase(it);
        else
            ++it;
    }
    // The timer exists only to watch shown edits, so it goes with the last of them.
    if (m_localChanges.isEmpty() && m_changeTimer)
        stopChangeTimer();
}

void VuzasController::loadOlderVuzas()
{
    if (!m_downloader || m_downloader->isFetchingOlder())
        return;
    if (isNetworkAvailable())
        QMetaObject::invokeMethod(m_downloader, "loadOlderVuzas", Qt::QueuedConnection);
    emit syncStateChanged();
}

void VuzasController::clear()
{
    // The container does not tell the image index when it is emptied, so the index is cleared
    // separately, and the records still waiting to be offered go too.
    m_container.clear();
    m_images.clear();
    m_toOffer.clear();
}

// Local edits

void VuzasController::updateVuzaLatex(const QString& id, const QString& latex)
{
    // A formula keeps the delimiters its text had (a display formula stays
    // one); a text without them takes the inline delimiters of the setting.
    const utils::MathDelimiters kept = utils::mathDelimitersOf(vuzaText(findVuza(id)));
    QString text;
    if (!kept.opening.isEmpty()) {
        text = kept.opening + latex + kept.closing;
    } else {
        // For the formula x^2 a setting of 0 gives $x^2$, 1 gives \(x^2\), and other values leave
        // it bare.
        switch (utils::resultFormat().inlineDelim) {
        case 0:
            text = QStringLiteral("$") + latex + QStringLiteral("$");
            break;
        case 1:
            text = QStringLiteral("\\(") + latex + QStringLiteral("\\)");
            break;
        default:
            text = latex;
            break;
        }
    }
    setLocalChange(id, latex, text);
    emit vuzaUpdated(id);
    // Sent from the event loop, after the listeners are done. In a search store this finds no
    // unsent edits; keepEdit() arranges the sending in the history store.
    QTimer::singleShot(1, this, &VuzasController::sendPendingPatch);
}

void VuzasController::updateVuzaText(const QString& id, const QString& text)
{
    setLocalChange(id, QString(), text);
    emit vuzaUpdated(id);
    QTimer::singleShot(1, this, &VuzasController::sendPendingPatch);
}

void VuzasController::setLocalChange(const QString& id, const QString& latex, const QString& text)
{
    const LocalChange change{id, latex, text, QDateTime::currentDateTime()};
    // One edit per vuza is shown, so a newer one replaces the older here, while the list of unsent
    // edits keeps both in order.
    m_localChanges.insert(id, change);
    startChangeTimer();
    if (m_history) {
        m_history->keepEdit(change);
        return;
    }
    m_pendingPatches.append(change);
    storePendingPatches();
}

void VuzasController::keepEdit(const LocalChange& change)
{
    // The edit is not entered in m_localChanges here: while it is unsent the list shows it, and
    // onPatchFinished() enters it once the service has accepted it.
    m_pendingPatches.append(change);
    storePendingPatches();
    if (m_container.find(change.id))
        emit vuzaUpdated(change.id);
    QTimer::singleShot(1, this, &VuzasController::sendPendingPatch);
}

void VuzasController::storePendingPatches()
{
    m_pendingEditsSetting.store(m_pendingPatches);
}

void VuzasController::startChangeTimer()
{
    // A second edit leaves the running timer as it is, so quick editing does not keep pushing the
    // next sync back.
    if (m_changeTimer)
        return;
    m_changeTimer = new QTimer(this);
    connect(m_changeTimer, &QTimer::timeout, this, &VuzasController::sync);
    m_changeTimer->start(m_changeIntervalMs);
}

void VuzasController::eraseLocalChange(const QString& id)
{
    m_localChanges.remove(id);
    if (m_localChanges.isEmpty())
        stopChangeTimer();
}

void VuzasController::stopChangeTimer()
{
    if (!m_changeTimer)
        return;
    disconnect(m_changeTimer, nullptr, this, nullptr);
    m_changeTimer->stop();
    // Deferred deletion, because this can be reached from the timer's own timeout, through sync()
    // and dropStaleLocalChanges().
    m_changeTimer->deleteLater();
    m_changeTimer = nullptr;
}

QNetworkRequest VuzasController::newRequest(const QString& path, bool json) const
{
    QNetworkRequest request(utils::addressBelow(utils::apiUrl(), path));
    // The token is read when the request is made, so work queued under an older token of the same
    // user goes out with the current one.
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, utils::userAgent());
    if (json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

void VuzasController::sendPendingPatch()
{
    // One write at a time, oldest edit first, so that two edits of one vuza arrive in the order
    // they were made. The slot is shared with createTextVuza(), so an edit also waits while a text
    // vuza is being created.
    if (m_writeReply || m_pendingPatches.isEmpty() || !isNetworkAvailable())
        return;
    const LocalChange change = m_pendingPatches.first();
    const QString segment = utils::pathSegment(change.id);
    if (segment.isEmpty()) {
        qWarning() << kTag << "An edit of a vuza without a usable id is dropped:" << change.id;
        // Dropped rather than kept, because it could never be sent and would block the edits
        // queued behind it.
        m_pendingPatches.removeFirst();
        storePendingPatches();
        if (!m_pendingPatches.isEmpty())
            QTimer::singleShot(1, this, &VuzasController::sendPendingPatch);
        return;
    }
    emit syncStateChanged();
    const QJsonObject body{{QStringLiteral("text"), change.text}, {QStringLiteral("latex"), change.latex}};
    qInfo() << "try to patch vuza: " << change.id;
    const QString path = QStringLiteral("/v1/vuzas/") + segment;
    utils::addBreadcrumb(QStringLiteral("network"), QStringLiteral("PATCH ") + path);
    QNetworkReply* reply = m_network->sendCustomRequest(newRequest(path, true), "PATCH", indentedJson(body));
    utils::boundReply(reply);
    m_writeReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPatchFinished(reply); });
}

void VuzasController::onPatchFinished(QNetworkReply* reply)
{
    emit syncStateChanged();
    if (!takeCurrentReply(reply, m_writeReply))
        return;
    if (m_pendingPatches.isEmpty()) {
        qWarning() << kTag << "No updates but got patch request response";
        return;
    }
    // Still the edit that was sent: new ones are appended at the end, and the first leaves only
    // after its answer.
    const LocalChange sent = m_pendingPatches.first();
    const QString id = sent.id;
    if (reply->error() == QNetworkReply::NoError) {
        m_lastFailedPatchId.clear();
        APIHandler::sendLog(QStringLiteral("vuza patched: %1").arg(id), QStringLiteral("info"), QString());
        qInfo() << "vuza patched: " << id;
        m_pendingPatches.removeFirst();
        storePendingPatches();
        // The held copy predates the edit: the edit stays shown until the
        // service's new copy arrives, however long it waited to be sent.
        if (!m_localChanges.contains(id)) {
            m_localChanges.insert(id, LocalChange{id, sent.latex, sent.text, QDateTime::currentDateTime()});
            startChangeTimer();
        }
        if (!m_pendingPatches.isEmpty())
            QTimer::singleShot(1, this, &VuzasController::sendPendingPatch);
        return;
    }

    const QByteArray body = utils::replyBody(reply);
    qWarning() << "Net error: " << networkErrorName(reply->error()) << reply->errorString() << body;
    APIHandler::sendLog(reply->errorString(), QStringLiteral("error"), QString());
    // Only a refusal of the content itself is given up (after one more
    // try); time-outs, rate limits, server and network errors wait.
    if (!isPermanentRefusal(httpStatus(reply)))
        return;
    // The first refusal only notes the id and leaves the retry to the next timer tick. A time-out
    // in between does not reset the note, so 422, time-out, 422 ends with the edit dropped.
    if (m_lastFailedPatchId != id) {
        m_lastFailedPatchId = id;
        return;
    }
    m_lastFailedPatchId.clear();
    m_pendingPatches.removeFirst();
    storePendingPatches();
    qWarning() << kTag << "Dize update is skipped. Dize ID:" << id;
    // The edit is no longer among the unsent ones, so views have to ask again what to show.
    emit vuzaUpdated(id);
}

// Removals

void VuzasController::removeVuza(const QString& id)
{
    emit syncStateChanged();
    if (const VelquorVuzaPtr vuza = m_container.find(id)) {
        removeVuzaLocally(vuza, true);
        emit vuzasCountChanged();
    }
}

void VuzasController::queueRemoval(const QString& id)
{
    if (id.isEmpty())
        return;
    // A held vuza takes the normal path, with its signals and picture clean-up. An id that is not
    // held is sent to the service all the same.
    if (m_container.find(id)) {
        removeVuza(id);
        return;
    }
    emit syncStateChanged();
    m_pendingRemovals.insert(id);
    storePendingRemovals();
    sendPendingRemoval();
}

void VuzasController::forgetVuza(const QString& id)
{
    if (const VelquorVuzaPtr vuza = m_container.find(id)) {
        // Local only: the service is not asked, so its copy stays.
        removeVuzaLocally(vuza, false);
        emit vuzasCountChanged();
    }
}

void VuzasController::removeVuzaLocally(const VelquorVuzaPtr& vuza, bool toServer)
{
    QString next;
    // The neighbour to select next is worked out before the record goes, as the container could
    // not find it afterwards. With a, b and c, removing a names b, removing c names b, and
    // removing the only vuza names none.
    if (m_container.size() > 1) {
        const VelquorVuzaPtr last = m_container.last();
        const VelquorVuzaPtr neighbour =
            last && last->id == vuza->id ? m_container.previous(vuza) : m_container.next(vuza);
        if (neighbour)
            next = neighbour->id;
    }
    const QString id = vuza->id;
    m_container.remove(id, vuza->createdAt, true);
    emit vuzaRemoved(id, next);
    if (toServer) {
        // Stored before it is sent, so the removal survives whatever happens to the request.
        m_pendingRemovals.insert(id);
        storePendingRemovals();
        sendPendingRemoval();
    }
}

void VuzasController::sendPendingRemoval()
{
    // The history store sends what both stores read at sign-in.
    if (isSearchStore() || m_removalReply || m_pendingRemovals.empty() || !isNetworkAvailable())
        return;
    // Smallest id first. An id the service refuses for good is dropped when
    // its answer comes, so it blocks nothing; a passing failure keeps its place.
    const QString id = *m_pendingRemovals.begin();
    const QString segment = utils::pathSegment(id);
    if (segment.isEmpty()) {
        qWarning() << kTag << "A removal of a vuza without a usable id is dropped:" << id;
        m_pendingRemovals.erase(id);
        storePendingRemovals();
        if (!m_pendingRemovals.empty())
            QTimer::singleShot(1, this, &VuzasController::sendPendingRemoval);
        return;
    }
    emit syncStateChanged();
    qInfo() << "try to remove vuza: " << id;
    const QString path = QStringLiteral("/v1/vuzas/") + segment;
    utils::addBreadcrumb(QStringLiteral("network"), QStringLiteral("DELETE ") + path);
    QNetworkReply* reply = m_network->deleteResource(newRequest(path, false));
    utils::boundReply(reply);
    m_removalReply = reply;
    // The id travels with the handler, because a smaller id may join the set meanwhile: while b is
    // being removed and a is added, the first element is no longer the one answered.
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] { onRemovalFinished(reply, id); });
}

void VuzasController::onRemovalFinished(QNetworkReply* reply, const QString& id)
{
    emit syncStateChanged();
    if (!takeCurrentReply(reply, m_removalReply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray body = utils::replyBody(reply);
        qWarning() << "Net error: " << networkErrorName(reply->error()) << reply->errorString() << body;
        const int status = httpStatus(reply);
        // The id stays in the set and the next timer tick tries again.
        if (!isPermanentRefusal(status))
            return;
        // Not found, or refused for good: asking again cannot help.
        qWarning() << kTag << "Dize removal is dropped, the service answered" << status << ". Dize ID:" << id;
        // Not found means the vuza is gone, as good as a removal, so later pages must not bring it
        // back. After other refusals the service still has it, and a later page may add it again.
        if (status == 404)
            m_confirmedRemovals.insert(id);
    } else {
        qInfo() << "vuza removed: " << id;
        m_confirmedRemovals.insert(id);
    }
    m_pendingRemovals.erase(id);
    storePendingRemovals();
    if (!m_pendingRemovals.empty())
        QTimer::singleShot(1, this, &VuzasController::sendPendingRemoval);
}

void VuzasController::removeAllVuzas()
{
    // Nothing is removed locally yet: the vuzas stay until the service confirms, so a failure
    // leaves the list as it was.
    if (m_removeAllReply || !isNetworkAvailable())
        return;
    qInfo() << "Try to delete all vuzas.";
    emit syncStateChanged();
    utils::addBreadcrumb(QStringLiteral("network"), QStringLiteral("DELETE /v1/vuzas"));
    QNetworkReply* reply = m_network->deleteResource(newRequest(QStringLiteral("/v1/vuzas"), false));
    utils::boundReply(reply);
    m_removeAllReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRemoveAllFinished(reply); });
}

void VuzasController::onRemoveAllFinished(QNetworkReply* reply)
{
    if (!takeCurrentReply(reply, m_removeAllReply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray body = utils::replyBody(reply);
        if (httpStatus(reply) == 401 || reply->error() == QNetworkReply::AuthenticationRequiredError) {
            qWarning() << "Received forbidden: " << networkErrorName(reply->error()) << reply->errorString() << body;
            emit receivedForbidden();
        } else {
            qWarning() << "Net error: " << networkErrorName(reply->error()) << reply->errorString() << body;
        }
        emit failedToRemoveAllVuzas();
    } else {
        m_container.clear();
        m_images.clear();
        emit vuzasCountChanged();
    }
    emit syncStateChanged();
    // Run after success and failure alike, so that the list agrees with what the service now
    // holds.
    sync();
}

// Text vuzas

void VuzasController::createTextVuza(const QString& text, bool markdown)
{
    if (!isNetworkAvailable()) {
        emit failedToCreateTextVuza(tr("there is no network connection"));
        return;
    }
    // One setting switches both diagrams and chemistry.
    const bool diagrams = settings::kEnhancedDiagramData.value();
    QJsonObject body{{QStringLiteral("config"), QJsonObject{{QStringLiteral("vmd_version"), QStringLiteral("1.2.17")}}},
                     {QStringLiteral("include_equation_tags"), true},
                     {QStringLiteral("include_diagrams"), diagrams},
                     {QStringLiteral("include_chemistry"), diagrams},
                     {QStringLiteral("disable_itemize"), !settings::kItemizeLists.value()}};
    const QString inputType = markdown ? QStringLiteral("text_markdown") : QStringLiteral("text_latex");
    // Both fields are sent and one of them is empty: markdown goes into text, anything else into
    // latex, and input_type names the same choice.
    body.insert(QStringLiteral("text"), markdown ? text : QString());
    body.insert(QStringLiteral("latex"), markdown ? QString() : text);
    body.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("input_type"), inputType}});

    VelquorAPI::lastRequestInfo.inputType = inputType;
    VelquorAPI::lastRequestInfo.sendClock = VelquorAPI::clockMs();
    utils::addBreadcrumb(QStringLiteral("network"), QStringLiteral("POST /v1/vuzas/text"));
    QNetworkReply* reply = m_network->post(newRequest(QStringLiteral("/v1/vuzas/text"), true), indentedJson(body));
    utils::boundReply(reply);
    m_writeReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onTextVuzaFinished(reply); });
}

void VuzasController::onTextVuzaFinished(QNetworkReply* reply)
{
    VelquorAPI::lastRequestInfo.replyClock = VelquorAPI::clockMs();
    if (!takeCurrentReply(reply, m_writeReply))
        return;
    const QByteArray body = utils::replyBody(reply);
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Net error: " << networkErrorName(reply->error()) << reply->errorString()
                   << utils::bodyForLog(body);
        emit failedToCreateTextVuza(serviceFailureReason(reply));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // An empty object is treated like unreadable JSON, as there is nothing in it to build a vuza
    // from.
    if (!document.isObject() || document.object().isEmpty()) {
        qWarning() << "Failed to parse json, answer: " << utils::bodyForLog(body);
        emit failedToCreateTextVuza(tr("the service's answer could not be read"));
        return;
    }
    const QJsonObject object = document.object();
    // The service can report a problem inside an answer that succeeded as HTTP, so this is checked
    // before a vuza is built.
    const QString errors = object.value(QStringLiteral("errors")).toString();
    if (!errors.isEmpty()) {
        qWarning() << "Received error: " << errors;
        emit failedToCreateTextVuza(tr("the service reported: %1").arg(errors));
        return;
    }
    const VelquorVuzaPtr vuza = VelquorVuza::fromJson(object, QString(), 0, 0);
    if (!vuza) {
        qWarning() << "Received invalid results, body: " << utils::bodyForLog(body);
        emit failedToCreateTextVuza(tr("the service's answer could not be read"));
        return;
    }
    // Filled in only for a created vuza; the send and reply clocks were set earlier and are there
    // after failures too.
    VelquorAPI::lastRequestInfo.vuzaId = object.value(QStringLiteral("id")).toString();
    VelquorAPI::lastRequestInfo.statusCode = httpStatus(reply);
    VelquorAPI::lastRequestInfo.requestId = QString::fromUtf8(reply->rawHeader("velquor-request-id"));
    VelquorAPI::lastRequestInfo.renderStartClock = VelquorAPI::clockMs();
    // Added before the signal, so that a listener looking up the id finds the vuza.
    addVuza(vuza, true);
    emit showCreatedVuza(vuza->id);
}
