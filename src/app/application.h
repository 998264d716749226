#pragma once

#include "appinterface.h"
#include "logindialog.h"
#include "madevuzafinder.h"
#include "result.h"
#include "resultwindowowner.h"
#include "screenshooter.h"
#include "updatecontroller.h"
#include "velquorvuza.h"
#include "vuzascontroller.h"

#include <QApplication>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class FeedbackDialog;
class HiddenWindow;
class LatexResultDialog;
class LoginDialog;
class NavigateEventFilter;
class QAction;
class QDialog;
class QLocalServer;
class QMenu;
class SettingsDialog;
class ShortcutsEventFilterX11;
class TrayIcon;
class TutorialDialog;
class UpdateController;
class VuzaControllerSwitch;

// The one application object: owns the long-lived parts of the program (the
// region selector, both vuza stores, the main window, the tray icon and its
// menu, the hotkey filters, the hidden window, the single-instance server),
// keeps who is signed in, and turns pictures into recognised vuzas.
class Application : public QApplication, public AppInterface
{
    Q_OBJECT
public:
    // Intervals of the Part's timers; tests shorten them.
    struct Intervals
    {
        int captureDelayMs = 333;
        int overlayDelayMs = 500;
        int retryDelayMs = 3000;
        int eventRetryMs = 5000;
        int saveStateMs = 300000;
        int upgradeRefreshMs = 60000;
    };

    // Chooses the image files of an upload; tests answer it.
    using FileChooser = std::function<QStringList(const QString& caption, const QString& folder,
                                                  const QString& filter)>;
    // Starts a program detached; tests record it.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    Application(int& argc, char** argv);
    ~Application() override;

    int run();

    // The single-instance check (once per process): true for the first
    // instance, which now listens; false when another one answered, or when
    // this one cannot listen (later starts would not find it, and would run
    // beside it): run() then says so and ends.
    bool setupSingleInstance();

    bool isIdle() const override;

    // Seams for tests, set before run().
    static void setIntervals(const Intervals& intervals);
    static Intervals intervals();
    static void setFileChooser(FileChooser chooser);
    static void setLauncher(Launcher launcher);

    // What tests look at.
    TrayIcon* trayIcon() const { return m_trayIcon; }
    QMenu* trayMenu() const { return m_trayMenu; }
    QAction* openAppAction() const { return m_openAppAction; }
    QAction* getLatexAction() const { return m_getLatexAction; }
    QAction* logoutAction() const { return m_logoutAction; }
    QAction* checkUpdatesAction() const { return m_checkUpdatesAction; }
    LatexResultDialog* mainWindow() const { return m_mainWindow; }
    LoginDialog* loginDialog() const { return m_loginDialog; }
    ShortcutsEventFilterX11* shortcutsFilter() const { return m_shortcutsFilter; }
    VuzasController* historyStore() { return &m_historyStore; }
    VuzasController* searchStore() { return &m_searchStore; }
    VuzaControllerSwitch* vuzaSwitch() const { return m_vuzaSwitch.get(); }
    ScreenShooter* screenShooter() { return &m_screenShooter; }
    QLocalServer* localServer() const { return m_localServer; }
    QString applicationVersion() const { return m_applicationVersion; }
    QString userEmail() const { return m_userEmail; }
    QStringList uploadQueue() const { return m_uploadQueue; }
    int runningRecognitions() const { return m_runningRecognitions; }
    int waitingRepeats() const { return m_waitingRepeats; }
    bool updateOffered() const { return m_updateOffered; }
    UpdateController* updater() const { return m_updater; }
    bool isSignedIn() const;
    bool isAboutOpen() const { return m_aboutOpen; }
    QDialog* limitDialog() const { return m_limitDialog; }

public slots:
    void MakeScreenshot();
    void UploadVuza();
    void SendFeedbackClicked();
    void OnLoggedIn(QString email, QString token);
    void SetAppIconDefault();
    void SetAppIconNotification();

private slots:
    void ShowTutorial();
    void ShowUserGuide();
    void ShowAbout();
    void CheckUpdates();
    void RecognizeNextImage(bool autoOpenVuza);
    void RecognizeNextImage() { RecognizeNextImage(false); }
    bool RecognizeImage(QPixmap pixmap, bool autoOpenVuza, bool recognizeNextImage);
    bool RecognizeImage(QPixmap pixmap, bool autoOpenVuza) { return RecognizeImage(pixmap, autoOpenVuza, false); }
    void SendImageToRecongnition(QByteArray optionsJson, QByteArray file, int attempt, QPixmap pm,
                                 bool autoOpenVuza, bool recognizeNextImage);
    void SendImageToRecongnition(QByteArray optionsJson, QByteArray file, int attempt, QPixmap pm,
                                 bool autoOpenVuza)
    {
        SendImageToRecongnition(optionsJson, file, attempt, pm, autoOpenVuza, false);
    }
    void ShowSettings(int tabIndex);
    void ShowMyAccount();
    void OnRecognitionFinished(QByteArray optionsJson, QByteArray file, int attempt, QPixmap pm,
                               VelquorAPI::ResultPtr result, bool autoOpenVuza);
    void VuzaRecognizedHandler(VelquorVuzaPtr vuza, int remainingVuzas);
    void ImageVuzaRecognizedHandler(VelquorVuzaPtr vuza, int remainingVuzas, QPixmap pixmap, bool autoOpenVuza);
    void OpenAppWindow();
    void Restart();
    void SilentRestart();
    void UpgradeClicked();
    void UpgradeClickedOnError(QString errorId);
    void OpenLatexEditWindow();
    void OpenMarkdownEditWindow();
    void UpdateShortcutsGetLatexAndLogOut();
    void UpdateShortcutReload();
    void UpdateShortcutLatexEdit();
    void UpdateShortcutMarkdownEdit();
    void LogOut();
    void ShowContextMenu(QPoint pos);

public:
    // Not slots: called by the flows and by tests.
    void init();
    void showLoginDialog();
    void showStartBalloon(const QString& text);
    void onScanError(const QString& text);
    void onMaxLimitError(const QString& errorId);
    void onRateLimitError(QString message);
    void onNewLocalConnection();
    // Turns an update check's outcome into the tray's entries and balloons.
    void onCheckUpdateFinished(CheckUpdateResult result);
    void sendEvent(const QString& name, const QString& email);
    void postEvent(const QJsonObject& event);
    // The arguments of the process started again for exit code 212 or 213.
    static QStringList restartArguments(const QStringList& arguments, int exitCode);

private:
    // A system tray is there and the icon exists: balloons can be seen.
    bool canShowBalloon() const;
    // The menu entries and the window's hint for the hotkeys as they are
    // registered now (the Update slots register them first).
    // Holds every enabled hotkey, showing nothing.
    void grabHotkeys();
    void showLatexShortcutAndSignIn();
    void showReloadShortcut();
    void showBalloon(const QString& text, QSystemTrayIcon::MessageIcon icon);
    void buildTray();
    QWidget* mainWindowWidget() const;
    void createMainWindow();
    void connectStores();
    // One send of a picture, as its answer's handler keeps it.
    struct RecognitionAttempt;
    void sendPicture(const RecognitionAttempt& attempt);
    void finishRecognition(const RecognitionAttempt& attempt, VelquorAPI::ResultPtr result);
    // Sends the picture again after the pause between attempts.
    void sendAgainLater(const RecognitionAttempt& repeat);
    // The vuza the service made for a picture whose answer was cut stands
    // for that answer.
    void takeMadeVuza(const RecognitionAttempt& attempt, const VelquorVuzaPtr& vuza);
    // The handwriting page has sent its strokes: the scan takes the window.
    void onScanStarted();
    // Leaves the gallery's search: the vuza view reads the history store,
    // where new vuzas go.
    void leaveSearch();
    void updateRecognitionOverlay();
    // The tray icon's tool tip says whether a recognition runs.
    void updateTrayToolTip();
    // The main window's picture is still being recognised: the window comes
    // up, where it was, with the cover, unless results are set not to pop
    // it up.
    void showRecognitionWindow();
    // A sign-out or another sign-in: what was under way for the account
    // before is dropped, never finished for the next one.
    void endSignInSession();
    // Without a tray a hidden window could not be reached: one hidden for a
    // capture comes back, minimized as a closed one is, once the capture's
    // recognition is over and its result has not brought it up.
    void returnWindowHiddenForCapture();
    void resetUpdaterActivity();
    void openFeedbackDialog();

    QDialog* m_limitDialog = nullptr;
    // Guarded pointers to the on-demand dialogs, each of its own class.
    QPointer<QWidget> m_tutorialDialog;
    QPointer<QWidget> m_feedbackDialog;
    QPointer<QWidget> m_settingsDialog;
    QPointer<LoginDialog> m_loginDialog;
    LatexResultDialog* m_mainWindow = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_openAppAction = nullptr;
    QAction* m_getLatexAction = nullptr;
    QAction* m_logoutAction = nullptr;
    QAction* m_checkUpdatesAction = nullptr;
    QAction* m_updateNowAction = nullptr;
    // The box that says a user-started update check runs (without a tray).
    QPointer<QWidget> m_updateCheckNotice;
    TrayIcon* m_trayIcon = nullptr;
    HiddenWindow* m_hiddenWindow = nullptr;
    UpdateController* m_updater = nullptr;
    ShortcutsEventFilterX11* m_shortcutsFilter = nullptr;
    NavigateEventFilter* m_navigateFilter = nullptr;
    ScreenShooter m_screenShooter;
    std::unique_ptr<VuzaControllerSwitch> m_vuzaSwitch;
    VuzasController m_historyStore;
    VuzasController m_searchStore;
    QLocalServer* m_localServer = nullptr;
    QStringList m_uploadQueue;
    QString m_applicationVersion;
    QString m_userEmail;
    bool m_updateOffered = false;
    bool m_aboutOpen = false;
    bool m_updateCheckRunning = false;
    bool m_windowHiddenForCapture = false;
    int m_runningRecognitions = 0;
    // Pictures whose failed send waits to be repeated.
    int m_waitingRepeats = 0;
    ResultWindowOwner m_resultWindow;
    // The scan on its way, as m_resultWindow numbers it (one at a time).
    quint64 m_scanPicture = 0;
    MadeVuzaFinder m_madeVuzas{&m_historyStore};
    // Counts sign-ins and sign-outs; a recognition belongs to the one it
    // started in.
    quint64 m_signInSession = 0;
    // The single-instance check runs once; main asks before run() does.
    int m_instanceCheck = -1; // -1 not yet, 0 another instance (or none can listen), 1 first
    QString m_listenError;    // why this start could not listen
};
