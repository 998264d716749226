#pragma once

#include "backgroundwriter.h"
#include "localchange.h"
#include "pendingedits.h"
#include "settingsentry.h"
#include "stopflag.h"
#include "velquorvuza.h"
#include "vuzascontainer.h"
#include "vuzasimagecontroller.h"
#include "vuzaslistpage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include <memory>
#include <set>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class VuzasListDownloader;

// The vuza store: one user's vuzas in memory, cached in the per-user vuzas
// file and kept in step with the service. It sends local edits (PATCH),
// deletions (which survive restarts until the service confirms them),
// delete-all and text vuzas, merges the pages its list downloader fetches
// on a worker thread, and tells the views through signals. All of its own
// work runs on the GUI thread.
class VuzasController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultSyncIntervalMs = 10000;
    static constexpr int kDefaultChangeIntervalMs = 100;
    static constexpr int kDefaultEditFreshnessSeconds = 15;
    static constexpr int kDefaultHiddenSyncIntervalMs = 60000;

    VuzasController(QObject* parent, QNetworkAccessManager* network);
    ~VuzasController() override;

    // Switches to a user (the e-mail names the file and the settings key;
    // the token authorises requests), or to nobody when the token is empty.
    void setUser(const QString& user, const QString& token);
    // The widget whose visibility sets the sync rate; null is allowed.
    void setMainWindow(QWidget* window);
    // Writes what changed since the last save: the vuzas file and the image
    // index, each whole from a copy kept on a writer thread (written aside,
    // then renamed), so the GUI thread hands over only the changes; nothing
    // when nothing changed. The pending removals are on disk already.
    void saveState();
    // Reads the pictures' index on the pictures' file thread and then, when
    // nothing else is waiting there, sweeps their folder (see
    // VuzasImageController::takeLoadJob). The vuzas file has a thread of its
    // own: its vuzas come whenever the index does. They are offered to the
    // image index once it is in, a slice at a time; picturesKnown follows.
    void loadImages();
    // Drops the reads under way (the vuzas file, the pictures' index and the
    // sweep of their folder), so that nothing waits for them; what is on
    // disk stays as it is, and saves go on. The program's way out.
    void stopLoading();
    // Returns once every save asked for so far is on disk.
    void waitForSaved();
    // At the program's end, once saved: the records (and the pictures'
    // index) are left to the system, which frees them with the process.
    void leaveRecordsUntilExit();
    // Runs on the vuzas file's thread (the pictures' index's) before each of
    // its jobs from now on: a test holds the reads and saves up with it.
    void setBeforeEachFileJob(std::function<void()> hook) { m_writer.setBeforeEachJob(std::move(hook)); }
    void setBeforeEachPicturesJob(std::function<void()> hook) { m_picturesWriter.setBeforeEachJob(std::move(hook)); }

    // Makes this the search store beside the history store. It holds the
    // search's hits only, each as the history store's record when that one
    // is not older, and reads no vuzas file. It has no sync of its own:
    // each page the history store merges is applied to its hits (updates
    // and deletions; none of the service's other vuzas are added). The
    // history store keeps and sends its edits and removals. Made before
    // its user is set, as the application makes it.
    void setSearchStore(VuzasController* history);
    bool isSearchStore() const { return m_history != nullptr; }

    // Accessors.
    int vuzasCount() const;
    QVector<VelquorVuzaPtr> vuzas() const;
    // Calls visit with each vuza, newest first, until it returns false.
    template <typename Visit> void forEachVuzaNewestFirst(Visit visit) const
    {
        m_container.forEachNewestFirst(visit);
    }
    VelquorVuzaPtr findVuza(const QString& id) const;
    VelquorVuzaPtr firstVuza() const;
    VelquorVuzaPtr lastVuza() const;
    VelquorVuzaPtr nextVuza(const VelquorVuzaPtr& vuza) const;
    VelquorVuzaPtr previousVuza(const VelquorVuzaPtr& vuza) const;
    // {index in creation order (0 = oldest; 0 when not held), count}.
    QPair<int, int> vuzaPosition(const QString& id, qint64 createdAt) const;
    QPair<int, int> vuzaPosition(const VelquorVuzaPtr& vuza) const;
    // What to show: the pending local edit's value, else the vuza's own.
    QString vuzaLatex(const VelquorVuzaPtr& vuza) const;
    QString vuzaText(const VelquorVuzaPtr& vuza) const;
    LocalChange findLocalChange(const QString& id) const;
    VuzasImageController* imageController() { return &m_images; }

    // Editing and loading.
    bool addVuza(const VelquorVuzaPtr& vuza, bool emitCountChanged, const QPixmap& local = QPixmap());
    // Sends typed text to be made into a vuza: showCreatedVuza when the
    // service made it, failedToCreateTextVuza with the reason otherwise.
    void createTextVuza(const QString& text, bool markdown);
    void updateVuzaLatex(const QString& id, const QString& latex);
    void updateVuzaText(const QString& id, const QString& text);
    void removeVuza(const QString& id);
    // Keeps an edit made in the search store and sends it; the vuza need
    // not be held here.
    void keepEdit(const LocalChange& change);
    // Deletes the vuza on the service although this store does not hold it
    // (a search hit older than the loaded history); the deletion is kept
    // and retried like any other until the service confirms it.
    void queueRemoval(const QString& id);
    // Takes the vuza out of this store only; another store sends the
    // deletion to the service.
    void forgetVuza(const QString& id);
    void removeAllVuzas();
    void clear();
    void loadOlderVuzas();
    void sync();

    // State, for the views and tests.
    QString user() const { return m_user; }
    QString cachePath() const { return m_cachePath; }
    // The vuzas file of the user is being read; its vuzas come with a
    // vuzasCountChanged.
    bool isReadingFile() const { return m_readingFile; }
    // The vuzas read from the file are still being offered to the image
    // index (or wait for it to be read).
    bool isOfferingPictures() const { return m_offering; }
    QStringList pendingRemovals() const;
    QList<LocalChange> pendingPatches() const { return m_pendingPatches; }
    int localChangeCount() const { return m_localChanges.size(); }
    VuzasListDownloader* downloader() const { return m_downloader; }

    // The intervals, shortened by tests; the defaults are the constants above.
    void setSyncInterval(int milliseconds);
    void setChangeInterval(int milliseconds) { m_changeIntervalMs = milliseconds; }
    void setEditFreshness(int seconds) { m_editFreshnessSeconds = seconds; }
    void setHiddenSyncInterval(int milliseconds) { m_hiddenSyncIntervalMs = milliseconds; }

    // The vuzas file of a user: "<state folder>/vuzas-<hex>.dat".
    static QString cacheFilePath(const QString& user);
    // The user's e-mail as UTF-8 in upper-case hexadecimal.
    static QString userHex(const QString& user);

signals:
    void vuzasCountChanged();
    void vuzasAdded();
    void showCreatedVuza(QString vuzaId);
    void vuzaUpdated(QString vuzaId);
    void vuzaRemoved(QString vuzaId, QString nextVuza);
    void remainingVuzasUpdated();
    void receivedForbidden();
    void syncStateChanged();
    // A sync ended: why it failed (in words for the user), or empty when the
    // store has been brought up to date with the service.
    void syncFinished(QString failure);
    void failedToRemoveAllVuzas();
    void failedToCreateTextVuza(QString reason);
    // The image index now knows the pictures of the vuzas read from the
    // file: views that looked a picture up before look again.
    void picturesKnown();

private slots:
    void onSyncTimer();
    void onNewerVuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page);
    void onOlderVuzasLoaded(bool succeeded, bool forbidden, VuzasListPage page);

private:
    void mergeLoadedVuzas(bool succeeded, bool forbidden, bool older, const VuzasListPage& page);
    // The page's deletions and vuzas, applied to this store's vuzas.
    void applyPage(const VuzasListPage& page);
    // What the search store keeps of a vuza that comes to it: the history
    // store's record of it, unless that is older.
    VelquorVuzaPtr historyCopy(const VelquorVuzaPtr& vuza) const;
    void replaceHeld(const VelquorVuzaPtr& held, const VelquorVuzaPtr& fresh);
    void setLocalChange(const QString& id, const QString& latex, const QString& text);
    void eraseLocalChange(const QString& id);
    void startChangeTimer();
    void storePendingPatches();
    void stopChangeTimer();
    // Edits shown for longer than the freshness are no longer shown.
    void dropStaleLocalChanges();
    void sendPendingPatch();
    void onPatchFinished(QNetworkReply* reply);
    void sendPendingRemoval();
    void storePendingRemovals();
    void onRemovalFinished(QNetworkReply* reply, const QString& id);
    void onRemoveAllFinished(QNetworkReply* reply);
    void onTextVuzaFinished(QNetworkReply* reply);
    void removeVuzaLocally(const VelquorVuzaPtr& vuza, bool toServer);
    void detachDownloader();
    void startDownloader(const QDateTime& oldest, const QDateTime& newest);
    // The vuzas file is read on the file thread; the store takes its vuzas
    // on the GUI thread, beside those that came meanwhile, and syncs then.
    void readFileInBackground();
    // `found`: the file was there; `read`: its vuzas could be used; `listed`
    // holds them, oldest first, for the image index.
    void onFileRead(quint64 generation, bool found, bool read, const std::shared_ptr<VuzasContainer>& records,
                    const std::shared_ptr<QVector<VelquorVuzaPtr>>& listed, qint64 elapsedMs);
    // Offers the vuzas read from the file to the image index, newest first,
    // for a few milliseconds at a time, once the index is in.
    void offerPictures();
    QNetworkRequest newRequest(const QString& path, bool json) const;
    bool isMainWindowShown() const;

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_removalReply;
    QPointer<QNetworkReply> m_writeReply;
    QPointer<QNetworkReply> m_removeAllReply;
    QTimer* m_syncTimer = nullptr;
    QTimer* m_changeTimer = nullptr;
    VuzasListDownloader* m_downloader = nullptr;
    QThread m_thread;
    QString m_token;
    QString m_user;
    VuzasImageController m_images;
    VuzasContainer m_container;
    std::set<QString> m_pendingRemovals;
    // Removals the service has confirmed since the user was set: a list read
    // before the removal went through may still carry the vuza.
    std::set<QString> m_confirmedRemovals;
    QList<LocalChange> m_pendingPatches;
    QMap<QString, LocalChange> m_localChanges;
    QString m_lastFailedPatchId;
    QString m_cachePath;
    SettingsEntry<QVariantList> m_pendingRemovalsSetting{QString(), QVariantList()};
    PendingEdits m_pendingEditsSetting;
    QDateTime m_lastSync;
    QPointer<QWidget> m_mainWindow;
    VuzasController* m_history = nullptr; // set in the search store only
    QPointer<VuzasController> m_search;   // set in the history store only
    quint64 m_userGeneration = 0; // bumped by every setUser
    bool m_readingFile = false;
    // Drops the read of the vuzas file under way.
    StopFlag m_readStop;
    // Drops the saves of the user's file not yet written, once the user has gone.
    StopFlag m_userStop;
    // The vuzas read from the file still to be offered to the image index.
    QVector<VelquorVuzaPtr> m_toOffer;
    bool m_offering = false;

    // The vuzas as last handed to the writer: used by its jobs only, on its
    // thread.
    std::shared_ptr<VuzasContainer> m_savedVuzas = std::make_shared<VuzasContainer>(nullptr);
    // False while the copy is short of the file's vuzas (its read was
    // stopped on the way): the file is then not written from it.
    std::shared_ptr<bool> m_savedVuzasWhole = std::make_shared<bool>(true);
    int m_syncIntervalMs = kDefaultSyncIntervalMs;
    int m_changeIntervalMs = kDefaultChangeIntervalMs;
    int m_editFreshnessSeconds = kDefaultEditFreshnessSeconds;
    int m_hiddenSyncIntervalMs = kDefaultHiddenSyncIntervalMs;
    // Last, so that they go first: their jobs have run before the rest goes.
    // The vuzas file's thread, and the pictures' index's.
    BackgroundWriter m_writer;
    BackgroundWriter m_picturesWriter;
};
