/*
 * Runs the desktop program from start to end. The constructor sets up the look, the stores and the
 * event filters; run() claims the single instance, lets init() build the tray, the main window and
 * the updater, and takes everything down in a fixed order after the event loop. Menus, hotkeys and
 * window signals lead into the same slots. The account is an e-mail here plus a token in the
 * Provider, and signing in or out passes both on to the two stores. Exit codes 212 and 213 carry a
 * wish to restart through the loop to the end of run().
 */
#include "application.h"

#include "apihandler.h"
#include "appicons.h"
#include "applicationfonts.h"
#include "autostart.h"
#include "commandlineoption.h"
#include "crashreporting.h"
#include "hiddenwindow.h"
#include "inheritedfiles.h"
#include "limitdialogs.h"
#include "logindialog.h"
#include "logwriter.h"
#include "messageboxes.h"
#include "messageboxtitles.h"
#include "milestoneevent.h"
#include "navigateeventfilter.h"
#include "partialdownloads.h"
#include "platforminfo.h"
#include "provider.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "shortcut.h"
#include "shortcutseventfilterx11.h"
#include "singleinstance.h"
#include "terminationsignals.h"
#include "styles.h"
#include "traytexts.h"
#include "updatecontroller.h"
#include "trayicon.h"
#include "ui_about.h"
#include "vuzacontrollerswitch.h"
#include "vuzahandwriteframe.h"
#include "vuzasimagecontroller.h"

#include "latexresultdialog.h"
#include "feedbackdialog.h"
#include "settingsdialog.h"
#include "tutorialdialog.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

// The About box shows this constant, while the updater is given m_applicationVersion, which starts
// as this value and can be replaced on the command line.
const QString kBuiltInVersion = QStringLiteral("03.00.0160");

// Kept for the process rather than in the Application object, and built at first use, so the order
// in which static objects are set up does not matter.
Application::Intervals& intervalsStore()
{
    static Application::Intervals instance;
    return instance;
}

// While nothing has been set this tests false, and run() starts the next process with
// QProcess::startDetached.
Application::Launcher& launcher()
{
    static Application::Launcher instance;
    return instance;
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_historyStore(this, VelquorAPI::Provider::instance()->networkAccessManager())
    , m_searchStore(this, VelquorAPI::Provider::instance()->networkAccessManager())
    , m_applicationVersion(kBuiltInVersion)
{
    // The platform's own look differs from desktop to desktop; Fusion is
    // built into Qt and looks the same everywhere.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // The application takes ownership of the style, so it is not deleted here and the pointer
        // is still good for the next line. The palette is set along with it because the desktop's
        // own colours would otherwise stay in use under Fusion.
        setStyle(style);
        setPalette(style->standardPalette());
    }
    setStyleSheet(styles::codeHolderStyleSheet());
    utils::loadApplicationFonts();
    MessageBoxTitles::install(this);

    m_vuzaSwitch = std::make_unique<VuzaControllerSwitch>(&m_historyStore, &m_searchStore, false);
    APIHandler::setNetworkAccessManager(VelquorAPI::Provider::instance()->networkAccessManager());

    const QStringList args = arguments();
    // The value is taken only when an argument follows the option: with "-set_version" as the last
    // argument the built-in version stays. Given "-set_version 02.00.0001", the updater is created
    // with 02.00.0001.
    const int versionIndex = args.indexOf(QStringLiteral("-set_version"));
    if (versionIndex >= 0 && versionIndex + 1 < args.size())
        m_applicationVersion = args.at(versionIndex + 1);

    // The program lives on in the tray and for its hotkeys after its windows are closed; it ends
    // only through quit() or exit().
    setQuitOnLastWindowClosed(false);

    connect(&m_screenShooter, &ScreenShooter::screenshotReady, this,
            [this](QPixmap pixmap) { RecognizeImage(pixmap, true, false); });

    // Installing a native event filter does not hand over ownership, so both get this object as
    // their parent. They are installed before init() grabs the first hotkey, since a key press
    // reaches the program through them.
    m_shortcutsFilter = new ShortcutsEventFilterX11(this);
    m_navigateFilter = new NavigateEventFilter(this);
    installNativeEventFilter(m_shortcutsFilter);
    installNativeEventFilter(m_navigateFilter);

    connect(m_shortcutsFilter, &ShortcutsEventFilter::LatexActivated, this, &Application::MakeScreenshot);
    connect(m_shortcutsFilter, &ShortcutsEventFilter::ReloadActivated, this, &Application::OpenAppWindow);
    connect(m_shortcutsFilter, &ShortcutsEventFilter::LatexEditActivated, this, &Application::OpenLatexEditWindow);
    connect(m_shortcutsFilter, &ShortcutsEventFilter::MarkdownEditActivated, this,
            &Application::OpenMarkdownEditWindow);
    // After a change of the keyboard a hotkey may have been lost or come
    // back: the menu and the window show the ones that work.
    connect(m_shortcutsFilter, &ShortcutsEventFilterX11::hotkeysRegrabbed, this, [this] {
        showLatexShortcutAndSignIn();
        showReloadShortcut();
    });
}

Application::~Application()
{
    // The web views go before the application object on every way out, also
    // when an exception ended the event loop before the window was deleted.
    delete m_mainWindow;
    // The tray menu has no parent: a menu of a tray icon must be a top level.
    delete m_trayMenu;
}

// The save timer reads its interval once, in init(), so a change for it has to come before run().
// The account refresh and the event retry read theirs each time they are started.
void Application::setIntervals(const Intervals& intervals)
{
    intervalsStore() = intervals;
}

Application::Intervals Application::intervals()
{
    return intervalsStore();
}

void Application::setLauncher(Launcher newLauncher)
{
    launcher() = std::move(newLauncher);
}

// Both halves are needed: an e-mail without a token, or a token without an e-mail, counts as
// signed out.
bool Application::isSignedIn() const
{
    return !m_userEmail.isEmpty() && VelquorAPI::Provider::instance()->hasToken();
}

// ---------------------------------------------------------------- start and end

bool Application::setupSingleInstance()
{
    // m_instanceCheck is negative until the claim has been tried, then 1 for listening or 0 for
    // refused. A second call gives the remembered answer and does not claim again.
    if (m_instanceCheck >= 0)
        return m_instanceCheck == 1;
    m_localServer = new QLocalServer(this);
    const singleinstance::Claim claim = singleinstance::claim(*m_localServer, &m_listenError);
    if (claim != singleinstance::Claim::Listening) {
        if (claim == singleinstance::Claim::Failed)
            qWarning().noquote() << "Failed to listen local server, error: " + m_listenError;
        // The pointer is cleared as well, because run() tests it before it closes the server.
        delete m_localServer;
        m_localServer = nullptr;
        m_instanceCheck = 0;
        return false;
    }
    connect(m_localServer, &QLocalServer::newConnection, this, &Application::onNewLocalConnection);
    m_instanceCheck = 1;
    return true;
}

void Application::onNewLocalConnection()
{
    // Several starts can be waiting behind one signal, so the queue is emptied until
    // nextPendingConnection() gives null.
    while (QLocalSocket* connection = m_localServer->nextPendingConnection())
        singleinstance::answerKnock(connection);
    if (canShowBalloon()) {
        m_trayIcon->showMessage(applicationName(), applicationName() + " is running", QSystemTrayIcon::Information,
                                10000);
    } else {
        // Nobody would see a balloon: bring the running instance forward.
        OpenAppWindow();
    }
    // The tray icon's click signal does not say which balloon was clicked. After this balloon a
    // click must not start an update, so the offer is withdrawn.
    m_updateOffered = false;
}

int Application::run()
{
    if (!setupSingleInstance()) {
        // With an error text the user is told why the program ends; without one it ends quietly.
        // Both give exit code 1, and init() has not run, so there is nothing to take down.
        if (!m_listenError.isEmpty()) {
            qCritical().noquote() << "[Application] Later starts could not find this one (" + m_listenError
                                         + "): it ends rather than run beside another";
            messageboxes::critical(nullptr, applicationName(),
                                   tr("The application cannot start: it cannot make sure that it runs only once "
                                      "(%1).")
                                       .arg(m_listenError));
        }
        return 1;
    }
    // Asked by the system to end (shutdown, logout, Ctrl+C in the terminal
    // that started it): the program ends as "Quit" ends it.
    auto* termination = new TerminationSignals(this);
    if (termination->install()) {
        connect(termination, &TerminationSignals::requested, this, [](int signalNumber) {
            qInfo().noquote() << "[Application] Signal" << signalNumber << "asks the program to end";
            QCoreApplication::quit();
        });
    }

    init();
    const int exitCode = exec();

    // A start from now on no longer finds this instance serving: it waits
    // until this process has ended and comes up then.
    if (m_localServer)
        m_localServer->close();
    // What is still being read is not needed any more; what has to be
    // saved is, below.
    m_historyStore.stopLoading();
    m_searchStore.stopLoading();
    APIHandler::flushLogs();
    // Saving is only started by saveState(), so the wait belongs to it: without the wait the
    // process could move on to its end before the history is saved. Signed out, there is no
    // account to save for.
    if (isSignedIn()) {
        m_historyStore.saveState();
        m_historyStore.waitForSaved();
    }
    m_historyStore.leaveRecordsUntilExit();
    // The dialog's signals lead to this object and to the main window deleted below. Cutting all
    // of them keeps a dialog that outlives the window from setting anything off during the
    // teardown.
    if (m_settingsDialog)
        disconnect(m_settingsDialog, nullptr, nullptr, nullptr);
    // Both stores let go of the window before it is deleted, so neither is left with a dangling
    // pointer.
    m_historyStore.setMainWindow(nullptr);
    m_searchStore.setMainWindow(nullptr);
    delete m_mainWindow;
    // The destructor deletes m_mainWindow too, and mainWindowWidget() is null-checked by its
    // callers; both depend on the pointer being cleared here.
    m_mainWindow = nullptr;
    if (m_trayIcon)
        m_trayIcon->hide();
    delete m_hiddenWindow;
    m_hiddenWindow = nullptr;
    delete m_updater;
    m_updater = nullptr;

    // These are the codes of Restart() and SilentRestart(). The new process is started last, when
    // the state is saved and the windows are gone; any other code simply ends the program.
    if (exitCode == 212 || exitCode == 213) {
        const QStringList restart = restartArguments(arguments(), exitCode);
        const QString program = applicationFilePath();
        inheritedfiles::passToNextInstance();
        const bool started =
            launcher() ? launcher()(program, restart) : QProcess::startDetached(program, restart);
        // Everything is down by now: without a word the program would just
        // be gone.
        if (!started) {
            qCritical().noquote() << "[Application] Could not start" << program << "again";
            messageboxes::critical(nullptr, applicationName(),
                                   tr("%1 could not start again. Please start it yourself.").arg(applicationName()));
        }
    }
    return exitCode;
}

QStringList Application::restartArguments(const QStringList& arguments, int exitCode)
{
    // The first argument is the program's own name, which run() passes separately.
    QStringList result = arguments.mid(1);
    // With {"app", "-startup"} code 212 gives {"-startup"}, and 213 adds the option that hides the
    // start balloon. The test for its presence keeps the option from piling up over several silent
    // restarts.
    if (exitCode == 213 && !result.contains(kHideStartBalloonOption.name()))
        result << kHideStartBalloonOption.name();
    return result;
}

void Application::init()
{
    // The stored pair is taken as it is for now; further down, before the rest of the start-up
    // relies on the account, half a pair is cleared.
    const QPair<QString, QString> auth = utils::authInfo();
    m_userEmail = auth.first;
    VelquorAPI::Provider::instance()->setToken(auth.second);
    // The hotkeys are held first: the rest of start-up (the tray, the main
    // window with its web views) takes a while, and a hotkey pressed
    // meanwhile is answered once it is done. The tray and the window show
    // them once they are there.
    grabHotkeys();

    PlatformInfo::instance().logOs();
    // This is decided once per start and read later wherever the window needs another way back
    // than the tray. canShowBalloon() asks the system anew instead, because a tray can come and go
    // while the program runs.
    settings::kSystemTrayAvailable.setValue(TrayIcon::isSystemTrayAvailable()
                                            && !PlatformInfo::instance().isTrayUnsupported());
    // An id is made only while the setting is empty, so later starts keep the first one.
    if (settings::kClientID.value().isEmpty())
        settings::kClientID.setValue(QUuid::createUuid().toString(QUuid::WithoutBraces));

    // What downloads that were killed or crashed left in the folders the
    // program downloads to (PDF outputs, the DOCX export, the rest).
    partialdownloads::removeLeftoversAside({settings::kPdfDownloadsFolder.value(),
                                            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                            QDir::tempPath()});

    // The regular save bounds what a crash can cost to about one interval. The account is checked
    // at each tick, so the timer can keep running through a sign-out.
    auto* saveTimer = new QTimer(this);
    saveTimer->setInterval(intervals().saveStateMs);
    connect(saveTimer, &QTimer::timeout, this, [this] {
        if (isSignedIn())
            m_historyStore.saveState();
    });
    saveTimer->start();

    buildTray();
    createMainWindow();
    // The window has to exist before the stores and the navigation signals can be tied to it, so
    // this block stays behind createMainWindow().
    m_historyStore.setMainWindow(mainWindowWidget());
    m_searchStore.setMainWindow(mainWindowWidget());
    connect(m_navigateFilter, &NavigateEventFilter::PrevVuza, m_mainWindow, &LatexResultDialog::onPrevVuza);
    connect(m_navigateFilter, &NavigateEventFilter::NextVuza, m_mainWindow, &LatexResultDialog::onNextVuza);
    connect(m_navigateFilter, &NavigateEventFilter::LastVuza, m_mainWindow, &LatexResultDialog::onLastVuza);
    connect(m_navigateFilter, &NavigateEventFilter::FirstVuza, m_mainWindow, &LatexResultDialog::onFirstVuza);
    connect(m_navigateFilter, &NavigateEventFilter::PrevTab, m_mainWindow, &LatexResultDialog::onPrevTab);
    connect(m_navigateFilter, &NavigateEventFilter::NextTab, m_mainWindow, &LatexResultDialog::onNextTab);
    connect(m_navigateFilter, &NavigateEventFilter::PrevRow, m_mainWindow, &LatexResultDialog::onPrevRow);
    connect(m_navigateFilter, &NavigateEventFilter::NextRow, m_mainWindow, &LatexResultDialog::onNextRow);
    connect(m_navigateFilter, &NavigateEventFilter::DeleteVuza, m_mainWindow, &LatexResultDialog::onDeleteVuza);
    // The updater holds the application as its AppInterface and can ask isIdle() through it. The
    // tray is already there by now, and its entries test m_updater for null until this line has
    // run.
    m_updater = new UpdateController(m_applicationVersion, VelquorAPI::Provider::instance()->networkAccessManager(),
                                     this, this);
    connect(m_updater, &UpdateController::CheckUpdateFinished, this, &Application::onCheckUpdateFinished);

    if (!settings::kTutorialWasShown.contains())
        settings::kTutorialWasShown.setValue(true);
    if (!settings::kEventInstall.contains()) {
        // The mark is set as soon as the event is on its way, so the next start does not send it
        // again; a failed delivery is repeated by postEvent() while the program runs.
        sendEvent(QStringLiteral("install"), QString());
        settings::kEventInstall.setValue(true);
    }
    // Before the vuzas file is read (setUser), on the same file thread.
    m_historyStore.loadImages();

    if (isSignedIn()) {
        m_historyStore.setUser(m_userEmail, VelquorAPI::Provider::instance()->token());
        m_searchStore.setUser(m_userEmail, VelquorAPI::Provider::instance()->token());
    } else {
        // Half an account becomes none at all. From here on a test of the token alone, like the
        // one before fetchUserSettings() below, agrees with isSignedIn().
        m_userEmail.clear();
        VelquorAPI::Provider::instance()->setToken(QString());
    }

    // Called again here because the tray entries and the window now exist and the account is
    // settled; the method passes over the parts that are not there yet.
    showLatexShortcutAndSignIn();
    // Other programs (an installer, a session ending) close the running
    // program through this window; it comes once the hotkeys are held, so a
    // program that can be seen from outside also answers them.
    m_hiddenWindow = new HiddenWindow();

    if (VelquorAPI::Provider::instance()->hasToken())
        APIHandler::fetchUserSettings();

    connectStores();

    if (arguments().contains(QStringLiteral("-startup")))
        utils::setRunAtStartup(true);

    // With a tray the program starts without a window and only a missing account brings up the
    // sign-in. Without one the window is the only way in, and OpenAppWindow() itself turns to the
    // sign-in when needed.
    if (settings::kSystemTrayAvailable.value()) {
        if (!isSignedIn())
            showLoginDialog();
    } else {
        OpenAppWindow();
    }

    // SilentRestart() relies on this option: its exit code makes restartArguments() add it, so the
    // user is not greeted again.
    if (settings::kShowStartBalloon.value() && !kHideStartBalloonOption.isSet())
        showStartBalloon(tr("The application was started.") + "\n");

    APIHandler::sendSimpleEvent(QStringLiteral("app_start"));
    qDebug() << "[Application] Start-up done, clock:" << LogWriter::clockMs();
    // What the first capture would set up is made while nothing is asked.
    QTimer::singleShot(0, &m_screenShooter, &ScreenShooter::prepare);
}

QWidget* Application::mainWindowWidget() const
{
    return m_mainWindow;
}

void Application::createMainWindow()
{
    m_mainWindow = new LatexResultDialog(m_vuzaSwitch.get(), VelquorAPI::Provider::instance()->networkAccessManager());
    LatexResultDialog* window = m_mainWindow;
    connect(window, &LatexResultDialog::showContextMenu, this, &Application::ShowContextMenu);
    connect(window, &LatexResultDialog::popupSettings, this, &Application::ShowSettings);
    // The controller is asked for at the moment of removal, so the request goes to whichever one
    // is current then and not to the one current when the window was made.
    connect(window, &LatexResultDialog::wantRemoveVuza, this,
            [this](QString vuzaId) { m_vuzaSwitch->current()->removeVuza(vuzaId); });
    connect(window, &LatexResultDialog::makeScreenshot, this, &Application::MakeScreenshot);
    connect(window, &LatexResultDialog::uploadVuza, this, &Application::UploadVuza);
    connect(window, &LatexResultDialog::upgradeClicked, this, &Application::UpgradeClicked);
    connect(window, &LatexResultDialog::restartApp, this, &Application::Restart);
    connect(window, &LatexResultDialog::scanError, this, [this](QString text) { onScanError(text); });
    connect(window, &LatexResultDialog::maxLimitError, this, [this](QString errorId) { onMaxLimitError(errorId); });
    connect(window, &LatexResultDialog::rateLimitError, this, [this](QString message) { onRateLimitError(message); });
    connect(window, &LatexResultDialog::vuzaRecognized, this, &Application::VuzaRecognizedHandler);
    // Every way of making a vuza claims the window as it is started.
    window->setResultWindowOwner(&m_resultWindow);
    connect(window->handwritePage(), &VuzaHandwriteFrame::scanStarted, this, &Application::onScanStarted);
    connect(window, &LatexResultDialog::sendFeedback, this, &Application::SendFeedbackClicked);
    connect(window, &LatexResultDialog::dialogActivated, this, &Application::SetAppIconDefault);
}

void Application::connectStores()
{
    // Both stores are wired alike. An answer of "forbidden" from either of them signs the user
    // out, and vuzas added by either can put the badge on the icon. The window must exist, as it
    // receives the counts.
    for (VuzasController* store : {&m_historyStore, &m_searchStore}) {
        connect(store, &VuzasController::vuzasCountChanged, m_mainWindow, &LatexResultDialog::onVuzasCountChanged);
        connect(store, &VuzasController::vuzasAdded, this, &Application::SetAppIconNotification);
        connect(store, &VuzasController::receivedForbidden, this, &Application::LogOut);
        connect(store, &VuzasController::failedToRemoveAllVuzas, this,
                [this] { onScanError(tr("Failed to delete all Vuzas.  Try again later.")); });
    }
}

// Only leaves the event loop; run() does the teardown and starts the next process. The row memory
// is saved first, since the window is deleted on the way out.
void Application::Restart()
{
    if (m_mainWindow)
        m_mainWindow->saveRowMemory();
    QCoreApplication::exit(212);
}

// Works like Restart(), but code 213 makes the next start come up without its balloon.
void Application::SilentRestart()
{
    if (m_mainWindow)
        m_mainWindow->saveRowMemory();
    QCoreApplication::exit(213);
}

// ---------------------------------------------------------------- tray

bool Application::canShowBalloon() const
{
    // The icon is null until buildTray() has run, and even an existing icon shows nothing while
    // the desktop has no tray.
    return m_trayIcon && TrayIcon::isSystemTrayAvailable();
}

// Callers ask canShowBalloon() first, since the icon is used here without a test. The balloon is
// asked to stay for 10000 ms, that is ten seconds.
void Application::showBalloon(const QString& text, QSystemTrayIcon::MessageIcon icon)
{
    m_trayIcon->showMessage(applicationName(), text, icon, 10000);
}

void Application::buildTray()
{
    m_trayMenu = new QMenu();
    // The question marks only hold the place: showLatexShortcutAndSignIn() sets the real text
    // later in the start-up.
    m_getLatexAction = m_trayMenu->addAction(QStringLiteral("Get LaTeX ???"), this, &Application::MakeScreenshot);
    m_trayMenu->addSeparator();
    m_openAppAction = m_trayMenu->addAction(QStringLiteral("Open App Window ???"), this, &Application::OpenAppWindow);
    // This needs m_openAppAction, so it comes right after that entry is made; it replaces the
    // placeholder text at once.
    showReloadShortcut();
    m_trayMenu->addAction(tr("&User Guide"), this, &Application::ShowUserGuide);
    m_trayMenu->addAction(tr("&My Account"), this, &Application::ShowMyAccount);
    m_trayMenu->addAction(tr("Tutorial"), this, &Application::ShowTutorial);
    m_trayMenu->addAction(tr("Settings"), this, [this] { ShowSettings(0); });
    m_trayMenu->addAction(tr("Send feedback"), this, &Application::SendFeedbackClicked);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("About"), this, &Application::ShowAbout);
    m_checkUpdatesAction = m_trayMenu->addAction(tr("Check for Updates..."), this, &Application::CheckUpdates);
    m_trayMenu->addAction(tr("&Restart"), this, &Application::Restart);
    m_logoutAction = m_trayMenu->addAction(tr("Log out"), this, &Application::LogOut);
    m_trayMenu->addAction(tr("Quit"), this, &QCoreApplication::quit);

    m_trayIcon = TrayIcon::create(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    // The signal comes for every balloon alike, so m_updateOffered decides whether a click means
    // "update". That is why the other balloons clear the flag.
    connect(m_trayIcon, &TrayIcon::messageClicked, this, [this] {
        if (m_updateOffered && m_updater)
            m_updater->RunUpdate();
    });
    m_trayIcon->setIcon(utils::appIcon());
    updateTrayToolTip();
    // Only a plain click opens the window. The other reasons are left alone, among them the
    // request for the context menu, which the icon answers itself.
    connect(m_trayIcon, &TrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            OpenAppWindow();
    });
    m_trayIcon->show();
}

void Application::showStartBalloon(const QString& text)
{
    if (canShowBalloon())
        showBalloon(text, QSystemTrayIcon::Information);
    // The latest balloon is now this one, so a click on it must not be taken for a yes to an
    // update.
    m_updateOffered = false;
}

void Application::CheckUpdates()
{
    // A check is refused while another runs, before the updater exists, and once an update was
    // found, when the entry is gone for good.
    if (m_updateCheckRunning || !m_checkUpdatesAction || !m_updater)
        return;
    // The flag also marks the check as the user's own: onCheckUpdateFinished() reports a result
    // other than "ready" only while it is set.
    m_updateCheckRunning = true;
    m_checkUpdatesAction->setText(tr("Check for Updates... (Running)"));
    m_checkUpdatesAction->setEnabled(false);
    // A stalled service keeps the answer for long: the user hears at once
    // that the check is under way.
    const QString text = QStringLiteral("%1\n%2").arg(tr("Check for updates"), tr("Checking for updates..."));
    if (canShowBalloon()) {
        showBalloon(text, QSystemTrayIcon::Information);
    } else {
        // A hidden window is not used as parent, so that the notice does not depend on a window
        // nobody sees. The notice is kept in order to close it when the answer comes.
        QWidget* window = mainWindowWidget();
        m_updateCheckNotice = messageboxes::notice(window && window->isVisible() ? window : nullptr,
                                                   applicationName(), text);
    }
    // The slot is found by its name at run time. If UserCheckUpdate is renamed or no longer
    // invokable, this still compiles but the call fails, and the entry stays disabled.
    QMetaObject::invokeMethod(m_updater, "UserCheckUpdate");
}

void Application::onCheckUpdateFinished(CheckUpdateResult result)
{
    if (m_updateCheckNotice)
        m_updateCheckNotice->close();
    // Results of the updater's own checks arrive here too. A ready update is always announced in
    // the menu, while any other result of such a check ends without a word.
    if (result == UpdateReady) {
        if (m_checkUpdatesAction) {
            // Clearing the pointer makes CheckUpdates() return at once and ShowContextMenu() leave
            // the entry out.
            m_trayMenu->removeAction(m_checkUpdatesAction);
            // Its own trigger may be what led here.
            m_checkUpdatesAction->deleteLater();
            m_checkUpdatesAction = nullptr;
        }
        // The updater may report the same update more than once; the entry is added only the first
        // time.
        if (!m_updateNowAction) {
            m_trayMenu->addSeparator();
            m_updateNowAction = m_trayMenu->addAction(tr("Update now"), this, [this] {
                if (m_updater)
                    m_updater->RunUpdate();
            });
        }
        // The old value is read before the flag is set. Without a tray, a first result of an
        // automatic check finds false and shows the box; the next one finds true and stays quiet.
        const bool offeredBefore = m_updateOffered;
        m_updateOffered = true;
        if (canShowBalloon()) {
            showBalloon(tr("New version is available.\nTo Update this version, just click this notification or "
                           "select \"Update now\" from the menu."),
                        QSystemTrayIcon::Information);
        } else if (!offeredBefore || m_updateCheckRunning) {
            // Nobody would see a balloon: once per offer, and whenever the
            // user asked, a box says what the menu now holds.
            QWidget* window = mainWindowWidget();
            messageboxes::information(window && window->isVisible() ? window : nullptr, applicationName(),
                                      tr("New version is available.\nTo update this version, select \"Update "
                                         "now\" from the menu."));
        }
    } else if (m_updateCheckRunning) {
        if (m_checkUpdatesAction) {
            m_checkUpdatesAction->setText(tr("Check for Updates..."));
            m_checkUpdatesAction->setEnabled(true);
        }
        const QString text =
            QStringLiteral("%1\n%2").arg(tr("Check for updates"), m_updater->checkResultText(result));
        if (canShowBalloon())
            showBalloon(text, QSystemTrayIcon::Information);
        else
            messageboxes::information(nullptr, applicationName(), text);
    }
    // Reset last, because the branches above read it to see whether the user is waiting for an
    // answer.
    m_updateCheckRunning = false;
}

void Application::SetAppIconDefault()
{
    if (m_trayIcon)
        m_trayIcon->setIcon(utils::appIcon());
    if (QWidget* window = mainWindowWidget())
        window->setWindowIcon(utils::appIcon());
}

void Application::SetAppIconNotification()
{
    QWidget* window = mainWindowWidget();
    // No badge is needed while the user is looking at the window. Once set, the badge stays until
    // the window is activated, which leads to SetAppIconDefault().
    if (window && window->isActiveWindow())
        return;
    if (m_trayIcon)
        m_trayIcon->setIcon(utils::appIconWithBadge());
    if (window)
        window->setWindowIcon(utils::appIconWithBadge());
}

void Application::ShowContextMenu(QPoint pos)
{
    // The menu is built anew for each call, so the update and log-out entries show the state of
    // this moment. It can live on the stack because exec() below returns only when it is closed.
    QMenu menu;
    menu.addAction(tr("&Settings"), this, [this] { ShowSettings(0); });
    menu.addAction(tr("&Send Feedback"), this, &Application::SendFeedbackClicked);
    menu.addAction(tr("&User Guide"), this, &Application::ShowUserGuide);
    menu.addAction(tr("&My Account"), this, &Application::ShowMyAccount);
    menu.addAction(tr("&Tutorial"), this, &Application::ShowTutorial);
    menu.addSeparator();
    menu.addAction(tr("&About"), this, &Application::ShowAbout);
    if (m_checkUpdatesAction) {
        QAction* check = menu.addAction(m_updateCheckRunning ? tr("&Check for Updates... (Running)")
                                                             : tr("&Check for Updates..."),
                                        this, &Application::CheckUpdates);
        check->setEnabled(!m_updateCheckRunning);
    }
    menu.addAction(tr("&Restart"), this, &Application::Restart);
    // The tray entry's wording, with its key.
    menu.addAction(QStringLiteral("&") + traytexts::logoutEntry(m_userEmail), this, &Application::LogOut);
    menu.addAction(tr("&Quit"), this, [this] {
        // Quitting does not pass through Restart(), so the row memory is saved here before run()
        // deletes the window.
        if (m_mainWindow)
            m_mainWindow->saveRowMemory();
        QCoreApplication::quit();
    });
    if (m_updateOffered) {
        menu.addSeparator();
        menu.addAction(tr("&Update now"), this, [this] {
            if (m_updater)
                m_updater->RunUpdate();
        });
    }
    menu.exec(pos);
}

// ---------------------------------------------------------------- sign-in

void Application::showLoginDialog()
{
    // There is one sign-in dialog at most: a second call only brings the open one to the front. An
    // earlier login or sign-up tells a new dialog that the user already has an account.
    if (!m_loginDialog) {
        const bool hasAccount = settings::kEventLogin.contains() || settings::kEventSignUp.contains();
        m_loginDialog = new LoginDialog(hasAccount, nullptr);
        connect(m_loginDialog.data(), &LoginDialog::loggedIn, this, &Application::OnLoggedIn);
        m_loginDialog->show();
    }
    m_loginDialog->raise();
    m_loginDialog->activateWindow();
}

void Application::OnLoggedIn(QString email, QString token)
{
    // The order matters: what belongs to the former session is dropped before the new token is in
    // place, and the token is set before it is stored, used to fetch the settings and handed to
    // the stores.
    endSignInSession();
    VelquorAPI::Provider* provider = VelquorAPI::Provider::instance();
    provider->setToken(token);
    m_userEmail = email;
    utils::setAuthInfo(m_userEmail, provider->token());
    diagnostics::setCrashReportUser();
    APIHandler::fetchUserSettings();
    if (m_mainWindow)
        m_mainWindow->onLoggedIn();
    m_historyStore.setUser(m_userEmail, provider->token());
    m_searchStore.setUser(m_userEmail, provider->token());
    UpdateShortcutsGetLatexAndLogOut();
    // Sent for the first login only; the same setting later tells showLoginDialog() that an
    // account exists.
    if (!settings::kEventLogin.contains()) {
        sendEvent(QStringLiteral("initial_login"), m_userEmail);
        settings::kEventLogin.setValue(true);
    }
    // Without a tray the user would have no entry to open the window with, so it is shown right
    // after the sign-in.
    if (!settings::kSystemTrayAvailable.value()) {
        if (QWidget* window = mainWindowWidget())
            window->show();
    }
}

void Application::LogOut()
{
    // The event goes out first, while the token is still set.
    APIHandler::sendSimpleEvent(QStringLiteral("logout"));
    endSignInSession();
    VelquorAPI::Provider* provider = VelquorAPI::Provider::instance();
    m_userEmail.clear();
    provider->setToken(QString());
    utils::setAuthInfo(m_userEmail, provider->token());
    settings::kUserName.remove();
    diagnostics::setCrashReportUser();
    m_historyStore.setUser(QString(), QString());
    m_searchStore.setUser(m_userEmail, provider->token());
    if (m_mainWindow) {
        m_mainWindow->onLoggedOut();
        // close() runs the window's close handling, hide() does not. The second is used where
        // there is no tray; the sign-in dialog shown below then stands in for the window.
        if (settings::kSystemTrayAvailable.value())
            m_mainWindow->close();
        else
            m_mainWindow->hide();
    }
    UpdateShortcutsGetLatexAndLogOut();
    showLoginDialog();
}

void Application::endSignInSession()
{
    // Both signing in and signing out come through here, so the number rises at each: from 4, a
    // log-out gives 5 and the next login 6. No two sessions share one, which allows late work to
    // be told from current work.
    ++m_signInSession;
    if (!m_uploadQueue.isEmpty())
        qInfo().noquote() << QStringLiteral("Upload queue of the signed-out account dropped, files: %1")
                                 .arg(m_uploadQueue.size());
    // The queue is emptied after its size was logged, and the counters go back to 0 with it. The
    // overlay and the tool tip are refreshed at the very end, when all of this state is cleared.
    m_uploadQueue.clear();
    m_runningRecognitions = 0;
    m_waitingRepeats = 0;
    m_windowHiddenForCapture = false;
    m_resultWindow.reset();
    m_scanPicture = 0;
    updateRecognitionOverlay();
    updateTrayToolTip();
}

void Application::returnWindowHiddenForCapture()
{
    if (!m_windowHiddenForCapture)
        return;
    // The flag is spent before the tray is looked at, so the window is handed back at most once
    // for each time it was hidden.
    m_windowHiddenForCapture = false;
    if (settings::kSystemTrayAvailable.value())
        return;
    QWidget* window = mainWindowWidget();
    // It comes back minimized: the user can reach it again, but it does not cover what is on the
    // screen. With a tray it stays hidden, as the tray can open it.
    if (window && !window->isVisible())
        window->showMinimized();
}

// ---------------------------------------------------------------- hotkeys and windows

void Application::grabHotkeys()
{
    // A hotkey the user switched off is not grabbed at all, which leaves the key combination to
    // other programs.
    if (utils::isShortcutEnabled(QStringLiteral("latex")))
        m_shortcutsFilter->setLatexShortcut(utils::shortcuts::latexShortcut());
    if (utils::isShortcutEnabled(QStringLiteral("open")))
        m_shortcutsFilter->setReloadShortcut(utils::shortcuts::reloadShortcut());
    UpdateShortcutLatexEdit();
    UpdateShortcutMarkdownEdit();
}

void Application::UpdateShortcutsGetLatexAndLogOut()
{
    // A switched-off hotkey is not released here. After a change in the settings that is no longer
    // needed, because ShowSettings() has let go of all hotkeys beforehand.
    if (utils::isShortcutEnabled(QStringLiteral("latex")))
        m_shortcutsFilter->setLatexShortcut(utils::shortcuts::latexShortcut());
    showLatexShortcutAndSignIn();
}

void Application::showLatexShortcutAndSignIn()
{
    const utils::shortcuts::Shortcut shortcut = utils::shortcuts::latexShortcut();
    const bool enabled = utils::isShortcutEnabled(QStringLiteral("latex"));
    QString hint;
    // The hint stays empty unless the hotkey is both switched on and really held, so the window
    // and the menu do not promise a key that another program has taken.
    if (enabled && m_shortcutsFilter->isRegistered(ShortcutsEventFilterX11::LatexId))
        hint = shortcut.toString(true);
    if (m_mainWindow)
        m_mainWindow->updateShortcutHint(hint);
    const bool signedIn = isSignedIn();
    // The window and the entries are each tested for null because a keyboard change can lead here
    // from the constructor's connection before init() has made them.
    if (m_logoutAction) {
        m_logoutAction->setVisible(signedIn);
        if (signedIn)
            m_logoutAction->setText(traytexts::logoutEntry(m_userEmail));
    }
    if (m_openAppAction)
        m_openAppAction->setEnabled(signedIn);
    if (m_getLatexAction)
        m_getLatexAction->setText(traytexts::captureEntry(signedIn, enabled, hint));
}

void Application::UpdateShortcutReload()
{
    if (utils::isShortcutEnabled(QStringLiteral("open")))
        m_shortcutsFilter->setReloadShortcut(utils::shortcuts::reloadShortcut());
    showReloadShortcut();
}

void Application::showReloadShortcut()
{
    const utils::shortcuts::Shortcut shortcut = utils::shortcuts::reloadShortcut();
    const bool enabled = utils::isShortcutEnabled(QStringLiteral("open"));
    // Switched on and held are passed on separately, so the entry's text can tell a hotkey the
    // user turned off from one that could not be had.
    const bool registered = enabled && m_shortcutsFilter->isRegistered(ShortcutsEventFilterX11::ReloadId);
    if (m_openAppAction)
        m_openAppAction->setText(traytexts::openAppEntry(enabled, registered, shortcut.toString(true)));
}

void Application::UpdateShortcutLatexEdit()
{
    if (utils::isShortcutEnabled(QStringLiteral("latexedit")))
        m_shortcutsFilter->setLatexEditShortcut(utils::shortcuts::latexEditShortcut());
}

void Application::UpdateShortcutMarkdownEdit()
{
    if (utils::isShortcutEnabled(QStringLiteral("markdownedit")))
        m_shortcutsFilter->setMarkdownEditShortcut(utils::shortcuts::markdownEditShortcut());
}

void Application::resetUpdaterActivity()
{
    // Dialogs report their end through here, and that can happen before the updater is made or
    // after run() has deleted it.
    if (m_updater)
        m_updater->ResetActivity();
}

void Application::OpenAppWindow()
{
    QWidget* window = mainWindowWidget();
    if (!window) {
        // Without a main window there is still the sign-in to offer.
        if (!isSignedIn())
            showLoginDialog();
        return;
    }
    resetUpdaterActivity();
    if (isSignedIn()) {
        // A window can be minimized and maximized at once, the second being the state to return
        // to. Calling showNormal() for both would shrink a maximized window each time it is
        // brought back.
        if (window->isMinimized()) {
            if (window->isMaximized())
                window->showMaximized();
            else
                window->showNormal();
        } else {
            if (window->isMaximized())
                window->show();
            else
                window->showNormal();
        }
        window->raise();
        window->activateWindow();
    } else {
        showLoginDialog();
    }
}

void Application::OpenLatexEditWindow()
{
    // The flag picks the page: false for LaTeX here, true for Markdown in the next method. While
    // signed out the hotkey does nothing.
    if (isSignedIn() && m_mainWindow)
        m_mainWindow->showCreatePage(false);
}

void Application::OpenMarkdownEditWindow()
{
    if (isSignedIn() && m_mainWindow)
        m_mainWindow->showCreatePage(true);
}

void Application::ShowSettings(int tabIndex)
{
    APIHandler::fetchUserSettings();
    QWidget* window = mainWindowWidget();
    const bool windowVisible = window && window->isVisible();
    auto* open = static_cast<SettingsDialog*>(m_settingsDialog.data());
    SettingsDialog* dialog = open;
    // This is the case of a dialog opened while the window was hidden, and so without a parent: it
    // would not stay above the window that is visible now. It is replaced by a new one rather than
    // given a new parent.
    if (open && windowVisible && open->parentWidget() != window) {
        // Carried over to a dialog above the main window.
        const utils::ResultFormat format = open->currentResultFormat();
        // The chosen format was read just before, as cancelling gives up the old dialog; the new
        // one starts from it, so that choice is not lost.
        open->cancelSettings();
        dialog = new SettingsDialog(window, tabIndex, &format);
    } else if (!open) {
        dialog = new SettingsDialog(windowVisible ? window : nullptr, tabIndex);
    }
    // Only a new dialog is connected. Doing it at each call would make every change in the dialog
    // run its slots several times. The tab index likewise counts only for a new dialog; an open
    // one is just raised.
    if (dialog != open) {
        m_settingsDialog = dialog;
        connect(dialog, &SettingsDialog::UpdateShortcutLatex, this, &Application::UpdateShortcutsGetLatexAndLogOut);
        connect(dialog, &SettingsDialog::UpdateShortcutReload, this, &Application::UpdateShortcutReload);
        connect(dialog, &SettingsDialog::UpdateShortcutLatexEdit, this, &Application::UpdateShortcutLatexEdit);
        connect(dialog, &SettingsDialog::UpdateShortcutMarkdownEdit, this, &Application::UpdateShortcutMarkdownEdit);
        connect(dialog, &QObject::destroyed, this, [this] { resetUpdaterActivity(); });
        if (m_mainWindow) {
            connect(dialog, &SettingsDialog::FormattingChanged, m_mainWindow, &LatexResultDialog::onFormattingChanged);
            connect(dialog, &SettingsDialog::NonLatexFormatsChanged, m_mainWindow,
                    &LatexResultDialog::onNonLatexFormatsChanged);
        }
        dialog->show();
    }
    // Key combinations are recorded in the dialog: no hotkey may take them.
    m_shortcutsFilter->unregisterAll();
    dialog->raise();
    dialog->activateWindow();
}

void Application::ShowTutorial()
{
    // The pointer doubles as a sign for isIdle(): while the dialog exists, the user counts as
    // busy. Its end is reported to the updater through resetUpdaterActivity().
    if (!m_tutorialDialog) {
        m_tutorialDialog = new TutorialDialog();
        connect(m_tutorialDialog.data(), &QObject::destroyed, this, [this] { resetUpdaterActivity(); });
        m_tutorialDialog->show();
    }
    m_tutorialDialog->raise();
    m_tutorialDialog->activateWindow();
}

void Application::ShowUserGuide()
{
    QDesktopServices::openUrl(QUrl(utils::userGuideUrl()));
}

void Application::ShowMyAccount()
{
    // fromUserInput() also accepts an address without a scheme and adds one.
    QDesktopServices::openUrl(QUrl::fromUserInput(utils::addExpectedEmail(utils::accountsUrl())));
}

void Application::ShowAbout()
{
    // The dialog is a local variable that isIdle() cannot see, so this flag stands for it. The
    // inner block destroys the dialog before the flag is cleared, and exec() keeps events running
    // meanwhile, so the updater may well ask in between.
    m_aboutOpen = true;
    {
        QDialog dialog;
        Ui::About form;
        form.setupUi(&dialog);
        dialog.setWindowFlags((dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint)
                              | Qt::MSWindowsFixedSizeDialogHint);
        // The fixed-size hint means nothing outside Windows.
        dialog.setFixedSize(dialog.size());
        dialog.setWindowIcon(utils::appIcon());
        form.lb_version->setText(kBuiltInVersion);
        dialog.exec();
    }
    m_aboutOpen = false;
}

bool Application::isIdle() const
{
    QWidget* window = mainWindowWidget();
    // A minimized window still counts as visible in Qt, and so as busy. The sign-in and limit
    // dialogs are not looked at.
    return !m_tutorialDialog && !m_feedbackDialog && !m_settingsDialog && !(window && window->isVisible())
           && !m_aboutOpen;
}

// ---------------------------------------------------------------- limits and feedback

void Application::onMaxLimitError(const QString& errorId)
{
    // Uploading many pictures can hit the limit many times in a row; while one dialog is open the
    // further errors are dropped, together with their event.
    if (m_limitDialog)
        return;
    APIHandler::sendSimpleEvent(QStringLiteral("upgrade_prompt"));
    QWidget* window = mainWindowWidget();
    m_limitDialog = limitdialogs::createMaxLimitDialog(window && window->isVisible() ? window : nullptr, errorId);
    QDialog* dialog = m_limitDialog;
    // The address is compared, not followed, since the dialog is nearly gone by then. The test
    // keeps the end of an old dialog from clearing the pointer to a newer one.
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (m_limitDialog == dialog)
            m_limitDialog = nullptr;
    });
    // The button is looked up by its object name. If createMaxLimitDialog() names it otherwise,
    // the lookup gives null and the upgrade button does nothing.
    auto* upgrade = dialog->findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    connect(upgrade, &QPushButton::clicked, this, [this, errorId] { UpgradeClickedOnError(errorId); });
    // Slots run in the order they were connected: the upgrade page is opened first, then the
    // dialog closes.
    connect(upgrade, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Application::onRateLimitError(QString message)
{
    QWidget* window = mainWindowWidget();
    QDialog* dialog = limitdialogs::createRateLimitDialog(window && window->isVisible() ? window : nullptr, message);
    // The label, too, is found by its object name, which has to match the one given in
    // createRateLimitDialog().
    auto* contactUs = dialog->findChild<QLabel*>(QStringLiteral("contact_us"));
    connect(contactUs, &QLabel::linkActivated, this, [this] { openFeedbackDialog(); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Application::UpgradeClicked()
{
    UpgradeClickedOnError(VelquorAPI::ERROR_VUZA_MAX_LIMIT);
}

void Application::UpgradeClickedOnError(QString errorId)
{
    APIHandler::sendEvent(QStringLiteral("upgrade_prompt_action"),
                          QJsonObject{{QStringLiteral("button_id"), QStringLiteral("403_upgrade")}});
    QDesktopServices::openUrl(QUrl::fromUserInput(limitdialogs::upgradeAddress(errorId)));

    // The account page may lift the limit: read the account again once a
    // minute for ten minutes. All such timers count on one counter.
    static int ticks = 0;
    auto* timer = new QTimer(this);
    timer->setInterval(intervals().upgradeRefreshMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (m_mainWindow)
            m_mainWindow->requestUserInfo();
        // The tenth tick is the first to make ++ticks > 9 true, so a single timer asks ten times.
        // With two timers the tenth tick of both together stops one and resets the count, and the
        // other goes on for ten more.
        if (++ticks > 9) {
            ticks = 0;
            timer->stop();
        }
    });
    timer->start();
}

void Application::openFeedbackDialog()
{
    // Like the tutorial, the feedback dialog exists once, keeps isIdle() false while it is there
    // and resets the updater's activity when it goes.
    if (!m_feedbackDialog) {
        m_feedbackDialog = new FeedbackDialog(nullptr);
        connect(m_feedbackDialog.data(), &QObject::destroyed, this, [this] { resetUpdaterActivity(); });
        m_feedbackDialog->show();
    }
    m_feedbackDialog->raise();
    m_feedbackDialog->activateWindow();
}

void Application::SendFeedbackClicked()
{
    // Feedback from the menus and the main window needs an account; the link in the rate-limit
    // dialog calls openFeedbackDialog() directly.
    if (isSignedIn()) {
        openFeedbackDialog();
        return;
    }
    messageboxes::information(m_loginDialog, applicationName(),
                              QStringLiteral("Please log in to send us feedback.\r\nIf you cannot log in, please "
                                             "send us an email at support@velquor.example"));
}

// ---------------------------------------------------------------- events

void Application::sendEvent(const QString& name, const QString& email)
{
    // The body is built once, here. Repeated attempts send this same body and do not describe a
    // later moment.
    qInfo().noquote() << "Send event: " + name;
    postEvent(milestoneEventBody(name, email));
}

void Application::postEvent(const QJsonObject& event)
{
    // Exactly one of the two functions is meant to follow: the first logs the success, the second
    // plans another attempt.
    APIHandler::send(
        QStringLiteral("/v1/events"), QStringLiteral("POST"), event,
        [](QJsonDocument) { qInfo() << "Metric data sent successfully"; },
        [this, event](QJsonObject) {
            // There is no upper limit: a failing event is sent again after each interval until it
            // gets through or the program ends. The event is held only in memory, so an attempt
            // still waiting at the end is lost. With this object as context, the timer does not
            // fire once the application is gone.
            QTimer::singleShot(intervals().eventRetryMs, this, [this, event] { postEvent(event); });
        });
}
