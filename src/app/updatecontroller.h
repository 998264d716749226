#pragma once

#include "neterror.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class AppInterface;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The outcome of one update check, carried by
// UpdateController::CheckUpdateFinished.
enum CheckUpdateResult {
    UpdateReady = 0,    // an installer is ready; the user should be offered the update
    NoNetwork = 1,      // no network interface is up
    NetworkFailure = 2, // the version request failed
    InvalidResponse = 3,// the version file is not a JSON object
    UpToDate = 4,       // the offered version is not newer
    SmallPercent = 5,   // this installation is outside the roll-out percentage
    DownloadFailed = 6, // the installer download failed or did not pass its checks
    NoLocation = 7,     // no local data folder is known
    SaveFailed = 8,     // the installer could not be written
};
Q_DECLARE_METATYPE(CheckUpdateResult)

// Keeps the installed application current: once an hour it reads the
// version file of the web site, applies the staged roll-out, downloads the
// installer into the local data folder and installs it silently once the
// user has left the application alone for five minutes; when that is not
// possible it hands over to the user (UpdateReady: "Update now").
//
// The installer is downloaded to "setup.exe.part" and becomes "setup.exe"
// only when it is complete and has passed its checks (a 200 answer with a
// body, the announced length, the start of a program, and the feed's
// "sha256" when it has one). It is fetched only from the web site's own
// host, over https (http only when the site's address is http). While an
// installer is ready, a further check downloads nothing and hands over at
// once. A version request or download that transfers nothing for the
// transfer timeout fails as a network error, and the next check runs.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    // Milliseconds; tests shorten them.
    struct Timings
    {
        int firstCheckMs = 1000;        // the check after construction; < 0: none
        int checkIntervalMs = 3600000;  // the hourly check
        int installRetryMs = 60000;     // the silent-install retry
        quint32 idleLimitMs = 300000;   // inactivity before a silent install
        quint32 busyLimitMs = 3600000;  // open windows this long after the download: hand over
        quint32 startInactivityMs = 240000; // inactivity counted at construction
        int transferTimeoutMs = 60000;  // a version request or download silent this long fails
    };
    // A monotonic millisecond clock cut to 32 bits.
    using TickSource = std::function<quint32()>;
    // Starts a program detached; true when it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    using Quit = std::function<void()>;

    // Everything a test replaces. Empty functions and a null manager keep
    // the defaults (the monotonic clock, QProcess::startDetached,
    // QCoreApplication::quit, the manager given at construction).
    struct Options
    {
        Timings timings;
        TickSource tickSource;
        Launcher launcher;
        Quit quit;
        QNetworkAccessManager* network = nullptr;
    };

    UpdateController(const QString& appVersion, QNetworkAccessManager* network, AppInterface* app,
                     QObject* parent = nullptr);
    UpdateController(const QString& appVersion, QNetworkAccessManager* network, AppInterface* app, QObject* parent,
                     const Options& options);
    ~UpdateController() override;

    // The options of controllers made with the four-argument constructor
    // (the application's). At first use they come from the environment
    // variable VELQUOR_TEST_UPDATER_TIMINGS when it is set (tests of the
    // running program only), else the defaults.
    static void setDefaultOptions(const Options& options);
    static Options defaultOptions();
    // "first=200,check=5000,retry=100,idle=300,busy=2000,start=0,transfer=500": the
    // timings named, the others as given in `base`. Unknown names and
    // malformed numbers are ignored.
    static Timings timingsFromText(const QString& text, const Timings& base);
    static Timings timingsFromText(const QString& text);

    // The text shown for a user-started check's result.
    static QString resultText(CheckUpdateResult result);
    // The same for the check just finished: a failed version request says
    // what failed, in words, with the site's own message when it sent one.
    QString checkResultText(CheckUpdateResult result) const;

    // What tests look at.
    QString installerPath() const { return setupPath; }
    int rolloutNumber() const { return percent; }
    bool isInstallerReady() const { return installerReady; }
    bool isSilentInstallPending() const { return installRetryTimer != nullptr; }
    bool isCheckTimerRunning() const { return checkTimer != nullptr; }

signals:
    void CheckUpdateFinished(CheckUpdateResult result);

public slots:
    void ResetActivity();
    void RunUpdate();
    void UserCheckUpdate();

private slots:
    void checkForUpdate();
    void onVersionReplyFinished();
    void onDownloadReadyRead();
    void onDownloadFinished();

private:
    void finish(CheckUpdateResult result);
    void startDownload(const QString& url);
    // Ends a download that cannot be kept: the partial file and any earlier
    // installer are deleted.
    void failDownload(CheckUpdateResult result);
    bool writeToFile(const QByteArray& data);
    void scheduleSilentInstall();
    bool tryInstallSilently();
    void handOver();
    void stopInstallRetry();
    quint32 tickCount() const;
    QString partPath() const;

    int percent = 0;                 // this installation's roll-out number
    QString setupPath;               // ".../setup.exe"; empty when there is none
    QTimer* checkTimer = nullptr;
    QTimer* installRetryTimer = nullptr;
    QNetworkAccessManager* networkManager = nullptr;
    QPointer<QNetworkReply> currentReply;
    QFile file;                      // "setup.exe.part" while the installer downloads
    quint32 lastActivity = 0;
    AppInterface* application = nullptr;
    QString appVersion;
    QString newVersion;
    quint32 readySince = 0;
    bool userInitiated = false;
    VelquorAPI::NetError versionFailure; // of the last version request

    // Beyond the bare download: its checks and the state they give.
    QString expectedSha256;
    QCryptographicHash digest{QCryptographicHash::Sha256};
    QByteArray head;
    qint64 written = 0;
    bool writeFailed = false;
    bool installerReady = false;
    Options options;
};
