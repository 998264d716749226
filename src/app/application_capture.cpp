// The way from a picture to its vuza: a capture or an uploaded file is
// packed, sent for recognition, repeated while the service is still busy
// with it, and its answer shown or reported.
#include "application.h"

#include "apihandler.h"
#include "createvuzarequest.h"
#include "imageutils.h"
#include "lastrequestinfo.h"
#include "latexresultdialog.h"
#include "logwriter.h"
#include "messageboxes.h"
#include "provider.h"
#include "recognitionoptions.h"
#include "recognitionoutcome.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "trayicon.h"
#include "traytexts.h"
#include "usersetting.h"
#include "vuzacontrollerswitch.h"
#include "vuzaresult.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

Application::FileChooser& fileChooser()
{
    static Application::FileChooser instance;
    return instance;
}

QString timeText()
{
    return QDateTime::currentDateTime().toString("ss.zzz");
}

} // namespace

void Application::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

struct Application::RecognitionAttempt
{
    QByteArray optionsJson;
    QByteArray file;
    int attempt = 0;
    QPixmap pixmap;
    bool autoOpenVuza = false;
    bool recognizeNextImage = false;
    // Which picture this is, the same for each of its repeats.
    quint64 picture = 0;
    // What the store held as this attempt was sent.
    MadeVuzaFinder::Mark mark;
};

void Application::leaveSearch()
{
    if (m_mainWindow)
        m_mainWindow->clearSearch();
    m_vuzaSwitch->setSearchMode(false);
}

void Application::MakeScreenshot()
{
    qDebug() << "[Application] Capture asked, clock:" << LogWriter::clockMs();
    resetUpdaterActivity();
    leaveSearch();
    if (!isSignedIn()) {
        showLoginDialog();
        return;
    }
    QWidget* window = mainWindowWidget();
    if (settings::kHideWindowOnCaptureStarted.value() && window && window->isVisible()) {
        window->hide();
        m_windowHiddenForCapture = true;
    } else {
        m_windowHiddenForCapture = false;
    }
    QTimer::singleShot(intervals().captureDelayMs, this, [this] { m_screenShooter.makeScreenshot(); });
}

void Application::UploadVuza()
{
    resetUpdaterActivity();
    leaveSearch();
    if (!isSignedIn()) {
        showLoginDialog();
        return;
    }
    const QString caption = QStringLiteral("Upload Dize");
    const QString folder = utils::openStartFolder(settings::kLastOpenedFolder.value());
    // Qt separates the patterns of a filter with spaces.
    const QString filter = QStringLiteral("Image files (*.jpg *.jpeg *.png)");
    const QStringList files = fileChooser() ? fileChooser()(caption, folder, filter)
                                            : QFileDialog::getOpenFileNames(nullptr, caption, folder, filter);
    if (files.isEmpty())
        return;
    settings::kLastOpenedFolder.setValue(QFileInfo(files.first()).absolutePath());
    m_uploadQueue << files;
    RecognizeNextImage(true);
}

void Application::RecognizeNextImage(bool autoOpenVuza)
{
    if (m_uploadQueue.isEmpty())
        return;
    const QString path = m_uploadQueue.takeFirst();
    QString failure;
    const QPixmap pixmap = utils::pixmapFromFile(path, &failure);
    if (pixmap.isNull())
        messageboxes::warning(nullptr, applicationName(), failure);
    else if (RecognizeImage(pixmap, autoOpenVuza, true))
        return;
    RecognizeNextImage(autoOpenVuza);
}

bool Application::RecognizeImage(QPixmap pixmap, bool autoOpenVuza, bool recognizeNextImage)
{
    if (pixmap.isNull()) {
        if (m_windowHiddenForCapture && mainWindowWidget())
            OpenAppWindow();
        return false;
    }
    resetUpdaterActivity();
    qInfo().noquote() << "Begin packing data, time: " + timeText();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(83);
    if (!writer.write(pixmap.toImage())) {
        qWarning() << "Failed to write image to buffer";
        return false;
    }
    const QByteArray options = recognition::serializeOptions(recognition::buildOptions(m_applicationVersion));
    SendImageToRecongnition(options, jpeg, 0, pixmap, autoOpenVuza, recognizeNextImage);
    return true;
}

void Application::SendImageToRecongnition(QByteArray optionsJson, QByteArray file, int attempt, QPixmap pm,
                                          bool autoOpenVuza, bool recognizeNextImage)
{
    sendPicture(RecognitionAttempt{optionsJson, file, attempt, pm, autoOpenVuza, recognizeNextImage,
                                   m_resultWindow.addPicture(autoOpenVuza)});
}

void Application::sendPicture(const RecognitionAttempt& sent)
{
    RecognitionAttempt attempt = sent;
    attempt.mark = m_madeVuzas.mark();
    qInfo().noquote() << QStringLiteral("Begin uploading image, attempt: %1, file size: %2, time: %3")
                             .arg(attempt.attempt)
                             .arg(attempt.file.size())
                             .arg(timeText());
    VelquorAPI::CreateVuzaRequest* request = VelquorAPI::Provider::instance()->createCreateVuzaRequest();
    const quint64 session = m_signInSession;
    // Whether the send has been answered, for the cover's delay.
    const auto answered = std::make_shared<bool>(false);
    connect(request, &VelquorAPI::Request::finished, this,
            [this, request, session, answered, attempt](VelquorAPI::ResultPtr result) {
                *answered = true;
                // Its vuza is no other picture's, also when the answer is dropped.
                const auto made = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
                if (made && made->vuza)
                    m_madeVuzas.noteAnswered(made->vuza->id);
                if (session != m_signInSession) {
                    // Its account has signed out: the answer is its alone.
                    qInfo().noquote() << QStringLiteral("Answer for a signed-out account dropped, attempt: %1")
                                             .arg(attempt.attempt);
                    request->deleteLater();
                    return;
                }
                finishRecognition(attempt, result);
                request->deleteLater();
                if (attempt.recognizeNextImage)
                    RecognizeNextImage(false);
            });
    request->exec(attempt.file, attempt.optionsJson);
    ++m_runningRecognitions;
    updateTrayToolTip();
    const quint64 picture = attempt.picture;
    QTimer::singleShot(intervals().overlayDelayMs, this, [this, session, answered, picture] {
        // A slow answer for the window: the user sees that the picture is
        // being worked on instead of nothing.
        const bool slow = !*answered && session == m_signInSession && m_resultWindow.owns(picture);
        if (slow)
            m_resultWindow.markSlow(picture);
        updateRecognitionOverlay();
        if (slow)
            showRecognitionWindow();
    });
}

void Application::showRecognitionWindow()
{
    if (!settings::kPopupConfidenceWindow.value())
        return;
    if (m_mainWindow && m_mainWindow->isVisible() && !m_mainWindow->isMinimized())
        return;
    OpenAppWindow();
}

void Application::updateRecognitionOverlay()
{
    if (m_mainWindow)
        m_mainWindow->setRecognitionOverlayVisible(m_resultWindow.wantsCover());
}

void Application::updateTrayToolTip()
{
    if (m_trayIcon)
        m_trayIcon->setToolTip(traytexts::toolTip(applicationName(), m_applicationVersion,
                                                  m_runningRecognitions + m_waitingRepeats > 0));
}

void Application::OnRecognitionFinished(QByteArray optionsJson, QByteArray file, int attempt, QPixmap pm,
                                        VelquorAPI::ResultPtr result, bool autoOpenVuza)
{
    finishRecognition(RecognitionAttempt{optionsJson, file, attempt, pm, autoOpenVuza, false,
                                         m_resultWindow.addPicture(autoOpenVuza)},
                      result);
}

void Application::finishRecognition(const RecognitionAttempt& attempt, VelquorAPI::ResultPtr result)
{
    resetUpdaterActivity();
    if (m_runningRecognitions > 0)
        --m_runningRecognitions;
    qInfo().noquote()
        << QStringLiteral("End uploading image, attempt: %1, time: %2").arg(attempt.attempt).arg(timeText());

    const recognition::Outcome outcome = recognition::decide(result, attempt.attempt);
    // Only the latest picture that asked for the window takes it (and the
    // clipboard); an earlier one's result goes to the gallery alone.
    const bool opensResult = attempt.autoOpenVuza && m_resultWindow.owns(attempt.picture);
    if (outcome.action == recognition::Outcome::Retry)
        ++m_waitingRepeats;
    else
        m_resultWindow.finish(attempt.picture);
    updateTrayToolTip();
    QTimer::singleShot(0, this, [this] { updateRecognitionOverlay(); });
    const auto windowBack = qScopeGuard([this, &outcome] {
        if (outcome.action != recognition::Outcome::Retry)
            returnWindowHiddenForCapture();
    });
    if (outcome.logFailure)
        APIHandler::sendLog(recognition::failureLogText(result->netError), QStringLiteral("error"), QString());
    switch (outcome.action) {
    case recognition::Outcome::Invalid:
        qWarning() << "Invalid request result";
        return;
    case recognition::Outcome::MaxLimit:
        onMaxLimitError(outcome.errorId);
        return;
    case recognition::Outcome::RateLimit:
        onRateLimitError(outcome.message);
        return;
    case recognition::Outcome::Delinquent:
        messageboxes::warning(nullptr, applicationName(), outcome.message);
        return;
    case recognition::Outcome::Retry: {
        // A repeat asks to open its result.
        m_resultWindow.claim(attempt.picture);
        RecognitionAttempt repeat = attempt;
        ++repeat.attempt;
        repeat.autoOpenVuza = true;
        repeat.recognizeNextImage = false;
        if (recognition::mayHaveBeenMade(result)) {
            // Network errors are sent again, but this answer was cut after
            // the whole picture had gone out: the service has most likely
            // made the vuza, and sending the picture again would make a
            // second one and take a second allowance. The vuza it made is
            // looked for first; the picture goes again only when none came.
            const quint64 session = m_signInSession;
            m_madeVuzas.find(attempt.mark, [this, session, repeat](VelquorVuzaPtr made) {
                if (session != m_signInSession)
                    return;
                if (made)
                    takeMadeVuza(repeat, made);
                else
                    sendAgainLater(repeat);
            });
            return;
        }
        sendAgainLater(repeat);
        return;
    }
    case recognition::Outcome::GiveUp:
        onScanError(outcome.message);
        return;
    case recognition::Outcome::ShowError:
        onScanError(outcome.message);
        if (!outcome.withVuza)
            return;
        break;
    case recognition::Outcome::Success:
        break;
    }
    const auto vuzaResult = std::static_pointer_cast<VelquorAPI::VuzaResult>(result);
    ImageVuzaRecognizedHandler(vuzaResult->vuza, vuzaResult->remainingVuzas, attempt.pixmap, opensResult);
}

void Application::sendAgainLater(const RecognitionAttempt& repeat)
{
    // The picture is still being worked on, and the window it will open in
    // shows so, also while it waits to be sent again.
    if (m_resultWindow.owns(repeat.picture)) {
        m_resultWindow.markSlow(repeat.picture);
        showRecognitionWindow();
    }
    const quint64 session = m_signInSession;
    QTimer::singleShot(intervals().retryDelayMs, this, [this, session, repeat] {
        if (session != m_signInSession) {
            qInfo().noquote()
                << QStringLiteral("Repeat for a signed-out account dropped, attempt: %1").arg(repeat.attempt);
            return;
        }
        --m_waitingRepeats;
        sendPicture(repeat);
    });
}

void Application::takeMadeVuza(const RecognitionAttempt& attempt, const VelquorVuzaPtr& vuza)
{
    qInfo().noquote()
        << QStringLiteral("Answer cut after the picture was sent: the vuza made for it is %1").arg(vuza->id);
    --m_waitingRepeats;
    const bool opensResult = m_resultWindow.owns(attempt.picture);
    m_resultWindow.finish(attempt.picture);
    updateTrayToolTip();
    QTimer::singleShot(0, this, [this] { updateRecognitionOverlay(); });
    // The allowance as the sync that brought the vuza read it.
    const utils::UserSetting allowance = utils::userSetting();
    ImageVuzaRecognizedHandler(vuza, allowance.limited == 1 ? allowance.remainingVuzas : -1, attempt.pixmap,
                               opensResult);
    returnWindowHiddenForCapture();
}

void Application::onScanStarted()
{
    m_scanPicture = m_resultWindow.addPicture(true);
    QTimer::singleShot(0, this, [this] { updateRecognitionOverlay(); });
}

void Application::VuzaRecognizedHandler(VelquorVuzaPtr vuza, int remainingVuzas)
{
    // A page's scan ends with its sign-in; nothing of a signed-out account
    // opens the window.
    if (!isSignedIn()) {
        m_scanPicture = 0;
        qInfo().noquote() << "Answer for a signed-out account dropped, a scan";
        return;
    }
    // Made on a page of the window (a scan), which claimed the window as its
    // strokes were sent: one started before newer work goes to the gallery
    // alone.
    const quint64 scan = m_scanPicture ? std::exchange(m_scanPicture, 0) : m_resultWindow.addPicture(true);
    const bool opensResult = m_resultWindow.owns(scan);
    m_resultWindow.finish(scan);
    QTimer::singleShot(0, this, [this] { updateRecognitionOverlay(); });
    ImageVuzaRecognizedHandler(vuza, remainingVuzas, QPixmap(), opensResult);
}

void Application::ImageVuzaRecognizedHandler(VelquorVuzaPtr vuza, int remainingVuzas, QPixmap pixmap,
                                             bool autoOpenVuza)
{
    resetUpdaterActivity();
    utils::UserSetting setting;
    if (remainingVuzas != -1) {
        setting.limited = 1;
        setting.remainingVuzas = remainingVuzas;
    } else {
        setting.limited = 0;
        setting.remainingVuzas = 0;
    }
    utils::setUserSetting(setting);
    if (vuza)
        m_madeVuzas.noteAnswered(vuza->id);
    const bool shown = m_mainWindow && autoOpenVuza;
    // A search made while the picture was on its way is left, as a capture
    // leaves it: the view reads the list the vuza is added to, and shows it
    // whole.
    if (shown)
        leaveSearch();
    m_historyStore.addVuza(vuza, true, pixmap);
    VelquorAPI::lastRequestInfo.renderStartClock = VelquorAPI::clockMs();
    if (shown)
        m_mainWindow->showRecognizedVuza(vuza);
}

void Application::onScanError(const QString& text)
{
    if (canShowBalloon())
        showBalloon(text, QSystemTrayIcon::Warning);
    else
        messageboxes::warning(nullptr, applicationName(), text);
    m_updateOffered = false;
}
