/*
 * Lets the user draw a formula by hand and sends the strokes to be recognized. scan() locks the
 * canvas and starts a request; scanResultHandler() then reports the vuza, reports an error, or
 * hands an unfinished vuza to pollVuza(), which asks again until the repeater finishes. Whatever
 * the outcome, endScan() must run, or the canvas stays disabled. Request, poll and session are
 * remembered so that a sign-out can drop them. The overlay lies over the canvas and shows the
 * hint, the progress and the errors.
 */
#include "vuzahandwriteframe.h"
#include "ui_vuzahandwriteframe.h"

#include "apihandler.h"
#include "createvuzafromstrokesrequest.h"
#include "getvuzarequest.h"
#include "handwriteoverlaywidget.h"
#include "handwritescene.h"
#include "provider.h"
#include "requestrepeater.h"
#include "signinsession.h"
#include "settingskeys.h"
#include "styles.h"
#include "tabletgraphicsview.h"
#include "vuzaresult.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

VuzaHandwriteFrame::WarningBox& warningBox()
{
    // One box shared by all frames. While it is empty, showWarning() opens a real, blocking
    // message box.
    static VuzaHandwriteFrame::WarningBox box;
    return box;
}

void showWarning(const QString& title, const QString& text)
{
    if (warningBox()) {
        warningBox()(title, text);
        return;
    }
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

QString iconPath(const QString& name, bool active)
{
    // For "draw" this gives :/images/drawing/draw-active.svg when active and
    // :/images/drawing/draw.svg when not.
    return QStringLiteral(":/images/drawing/%1%2.svg").arg(name, active ? QStringLiteral("-active") : QString());
}

} // namespace

void VuzaHandwriteFrame::setWarningBox(WarningBox box)
{
    warningBox() = std::move(box);
}

QString VuzaHandwriteFrame::serverAccessErrorText()
{
    return tr("Could not access server. Please check your network connection and try again.");
}

VuzaHandwriteFrame::VuzaHandwriteFrame(QWidget* parent) : QFrame(parent), ui(new Ui::VuzaHandwriteFrame)
{
    ui->setupUi(this);
    for (QPushButton* button : {ui->exitButton, ui->dotsButton, ui->vLinesButton, ui->gridButton, ui->undoButton,
                                ui->redoButton, ui->drawButton, ui->eraseButton})
        button->setStyleSheet(styles::toolButtonStyle());

    m_scene = new HandwriteScene(this);
    // A fixed rectangle keeps strokes from growing the scene and shifting the view. With the
    // top-left alignment below, scene point (0, 0) stays at the view's corner.
    m_scene->setSceneRect(0, 0, 1, 1);
    m_view = new TabletGraphicsView(ui->contentHolder);
    // The style sheet in setBackground() selects the view by this name; under another name the
    // background would not appear.
    m_view->setObjectName(QStringLiteral("graphicsView"));
    m_view->setScene(m_scene);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    ui->contentLayout->addWidget(m_view);
    m_scene->setChangeCallback([this] { updateControls(); });

    // Made before the event filter is installed, since placeOverlay() uses it, and raised so that
    // it lies above the canvas.
    m_overlay = new HandwriteOverlayWidget(ui->contentHolder);
    m_overlay->raise();
    // The layout may place the canvas after the frame's own resize.
    m_view->installEventFilter(this);

    connect(ui->exitButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::exit);
    connect(ui->dotsButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::setDotsBackground);
    connect(ui->vLinesButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::setVLinesBackground);
    connect(ui->gridButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::setGridBackground);
    connect(ui->undoButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::undo);
    connect(ui->redoButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::redo);
    connect(ui->drawButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::setDrawMode);
    connect(ui->eraseButton, &QPushButton::clicked, this, &VuzaHandwriteFrame::setEraseMode);
    connect(m_overlay, &HandwriteOverlayWidget::scanButtonClicked, this, &VuzaHandwriteFrame::scan);
    connect(m_overlay, &HandwriteOverlayWidget::feedbackLinkActivated, this, &VuzaHandwriteFrame::sendFeedback);

    // Every way a scan ends gives the canvas back.
    connect(this, &VuzaHandwriteFrame::vuzaRecognized, this, &VuzaHandwriteFrame::endScan);
    connect(this, &VuzaHandwriteFrame::maxLimitError, this, &VuzaHandwriteFrame::endScan);
    connect(this, &VuzaHandwriteFrame::rateLimitError, this, &VuzaHandwriteFrame::endScan);
    connect(m_overlay, &HandwriteOverlayWidget::errorAnimationFinished, this, &VuzaHandwriteFrame::endScan);

    setMode(Draw);
    updateControls();
    const int stored = settings::kHandwriteBackground.value();
    // A stored number outside Dots to Grid falls back to Dots, and setBackground() then writes the
    // valid value over it.
    setBackground(stored >= Dots && stored <= Grid ? Background(stored) : Dots);
}

VuzaHandwriteFrame::~VuzaHandwriteFrame()
{
    delete ui;
}

void VuzaHandwriteFrame::clearCanvas()
{
    m_scene->clear();
    updateControls();
}

void VuzaHandwriteFrame::hideError()
{
    m_overlay->hideError();
}

bool VuzaHandwriteFrame::isScanning() const
{
    return m_overlay->isScanning();
}

// Wipes what the signed-out account left: the running request or poll, the strokes and the error.
// No signal that ends a scan is emitted here, so endScan() is called directly.
void VuzaHandwriteFrame::clearForNextPerson()
{
    if (m_scanRequest || m_poll)
        qInfo() << "[VuzaHandwriteFrame] Scan of a signed-out account dropped";
    // Later: a request ending with its sign-in aborts its reply first.
    for (QObject* work : {static_cast<QObject*>(m_scanRequest.data()), static_cast<QObject*>(m_poll.data())})
        if (work)
            work->deleteLater();
    m_scanRequest = nullptr;
    m_poll = nullptr;
    // Forgotten, so that the next scan takes up its session anew and connects to its end.
    m_scanSession = nullptr;
    endScan();
    clearCanvas();
    hideError();
}

void VuzaHandwriteFrame::setDrawMode()
{
    setMode(Draw);
}

void VuzaHandwriteFrame::setEraseMode()
{
    setMode(Erase);
}

void VuzaHandwriteFrame::setMode(Mode mode)
{
    // The icons and the scene's mode change together here, so the highlighted button tells what
    // the pen does.
    m_mode = mode;
    ui->drawButton->setIcon(QIcon(iconPath(QStringLiteral("draw"), mode == Draw)));
    ui->eraseButton->setIcon(QIcon(iconPath(QStringLiteral("erase"), mode == Erase)));
    if (mode == Draw)
        m_scene->setDrawMode();
    else
        m_scene->setEraseMode();
}

void VuzaHandwriteFrame::setDotsBackground()
{
    setBackground(Dots);
}

void VuzaHandwriteFrame::setVLinesBackground()
{
    setBackground(VLines);
}

void VuzaHandwriteFrame::setGridBackground()
{
    setBackground(Grid);
}

void VuzaHandwriteFrame::setBackground(Background background)
{
    m_background = background;
    ui->dotsButton->setIcon(QIcon(iconPath(QStringLiteral("dots"), background == Dots)));
    ui->vLinesButton->setIcon(QIcon(iconPath(QStringLiteral("v-lines"), background == VLines)));
    ui->gridButton->setIcon(QIcon(iconPath(QStringLiteral("grid"), background == Grid)));
    const char* picture = background == Dots     ? ":/images/drawing/bg-dots.svg"
                          : background == VLines ? ":/images/drawing/bg-v-lines.svg"
                                                 : ":/images/drawing/bg-grid.svg";
    m_view->setStyleSheet(
        QStringLiteral("QFrame#graphicsView {  background-image: url(%1);}").arg(QLatin1String(picture)));
    // The enum's number is what gets stored: renumbering Background would change the meaning of
    // settings already saved.
    settings::kHandwriteBackground.setValue(int(background));
}

void VuzaHandwriteFrame::undo()
{
    m_scene->undo();
}

void VuzaHandwriteFrame::redo()
{
    m_scene->redo();
}

void VuzaHandwriteFrame::updateControls()
{
    ui->undoButton->setEnabled(m_scene->canUndo());
    ui->redoButton->setEnabled(m_scene->canRedo());
    // The hint goes as soon as the first stroke is begun, before it counts as a stroke of the
    // scene.
    m_overlay->setHintVisible(!m_scene->hasStrokes() && !m_scene->isDrawingStroke());
}

void VuzaHandwriteFrame::scan()
{
    // An empty canvas sends no request; the flashing hint is the only answer.
    if (!m_scene->hasStrokes()) {
        m_overlay->flashHint();
        return;
    }
    // The scan is the account's: made and polled with its token, and ended
    // when it signs out.
    VelquorAPI::SignInSession* session = VelquorAPI::Provider::instance()->session();
    // Connects once per session, not once per scan; otherwise clearForNextPerson() would run
    // several times at a sign-out. When the session changes, the old one is disconnected first.
    if (session != m_scanSession) {
        if (m_scanSession)
            disconnect(m_scanSession, nullptr, this, nullptr);
        m_scanSession = session;
        connect(session, &VelquorAPI::SignInSession::ended, this, &VuzaHandwriteFrame::clearForNextPerson);
    }
    auto* request = VelquorAPI::Provider::instance()->createCreateVuzaFromStrokesRequest(session);
    // As a child the request goes with the frame if it is still running when the frame is
    // destroyed.
    request->setParent(this);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaHandwriteFrame::scanResultHandler);
    m_scanRequest = request;
    request->exec(m_scene->strokes());
    // No stroke can be added or erased while the scan runs; endScan() lifts this.
    m_scene->setEnabled(false);
    m_overlay->setScanning(true);
    m_overlay->hideError();
    emit scanStarted();
}

// Sorts the result by its two kinds of error. With neither, the vuza is delivered or polled; with
// API errors alone, their messages are shown; with a net error, a single API error may still name
// a special case, and the rest is logged and reported in general terms.
void VuzaHandwriteFrame::scanResultHandler(VelquorAPI::ResultPtr result)
{
    // deleteLater() because the request is still emitting the signal that led here.
    if (QObject* request = sender())
        request->deleteLater();
    m_scanRequest = nullptr;
    // Gives null both for a null result and for a result of another type.
    const auto vuzaResult = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
    if (!vuzaResult) {
        qWarning() << "[VuzaHandwriteFrame] Invalid request result";
        // Nothing will come after it: the canvas is given back.
        endScan();
        return;
    }

    if (!vuzaResult->netError.isError() && vuzaResult->apiErrors.isEmpty()) {
        // Must come before the status is read: a result can be an error without carrying a net or
        // an API error.
        if (vuzaResult->isError())
            reportScanError(APIHandler::kGenericErrorText);
        else if (vuzaResult->vuza->status == QLatin1String("completed"))
            emit vuzaRecognized(vuzaResult->vuza, vuzaResult->remainingVuzas);
        else
            pollVuza(vuzaResult->vuza, vuzaResult->remainingVuzas);
        return;
    }

    if (!vuzaResult->netError.isError()) {
        QString text;
        for (const VelquorAPI::ApiError& error : vuzaResult->apiErrors)
            text += error.message + QLatin1Char('\n');
        // The signal gets one message per line, the overlay a single line: "A" and "B" become
        // "A\nB\n" for the one and "A B" for the other.
        reportScanError(text, text.simplified());
        return;
    }

    // Special handling needs exactly one API error; with none or several the scan fails as an
    // ordinary net error.
    if (vuzaResult->apiErrors.size() == 1) {
        const VelquorAPI::ApiError& error = vuzaResult->apiErrors.first();
        if (error.isMaxLimitError()) {
            emit maxLimitError(error.id);
            return;
        }
        if (error.isRateLimitError()) {
            emit rateLimitError(error.message);
            return;
        }
        if (error.isDelinquentError()) {
            showWarning(QCoreApplication::applicationName(), error.message);
            // This case emits no signal that would end the scan, so it is ended here, after the
            // warning has been closed.
            endScan();
            return;
        }
    }

    APIHandler::sendLog(QStringLiteral("Recognition failed, net error: %1 %2")
                            .arg(vuzaResult->netError.code)
                            .arg(vuzaResult->netError.text),
                        QStringLiteral("error"), QString());
    const int code = vuzaResult->netError.code;
    reportScanError(code == 3 || code == 99 ? serverAccessErrorText() : APIHandler::kGenericErrorText,
                    vuzaResult->netError.userText());
}

// Waits for a vuza that was created but is not completed. The poll uses the session the scan was
// made with, and the count of remaining vuzas is the one from the creation.
void VuzaHandwriteFrame::pollVuza(const VelquorVuzaPtr& first, int remainingVuzas)
{
    // Copied into the callback below, which runs again for each request of the poll.
    const QString id = first->id;
    VelquorAPI::RequestRepeater* repeater = VelquorAPI::Provider::instance()->createGetVuzaRequestRepeater(
        [id](VelquorAPI::Request* request) { static_cast<VelquorAPI::GetVuzaRequest*>(request)->exec(id); },
        m_scanSession);
    repeater->setParent(this);
    m_poll = repeater;
    // A negative delay leaves the repeater's own in place.
    if (m_pollDelayMs >= 0)
        repeater->setDelay(m_pollDelayMs);
    connect(repeater, &VelquorAPI::RequestRepeater::finished, this,
            [this, repeater, first, remainingVuzas](VelquorAPI::ResultPtr result) {
                repeater->deleteLater();
                m_poll = nullptr;
                const auto polled = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
                // A failed poll is not reported as an error: the vuza from the creation is
                // delivered as it was, so receivers must expect one that is not completed.
                if (polled && !polled->isError())
                    emit vuzaRecognized(polled->vuza, remainingVuzas);
                else
                    emit vuzaRecognized(first, remainingVuzas);
            });
    repeater->exec(true);
}

// Does not end the scan itself: the canvas stays locked until the overlay's error animation has
// finished, which calls endScan().
void VuzaHandwriteFrame::reportScanError(const QString& text, const QString& reason)
{
    emit scanError(text);
    m_overlay->showErrorAnimated(reason);
}

// Only sets both states back, so calling it twice, or with no scan running, changes nothing more.
void VuzaHandwriteFrame::endScan()
{
    m_scene->setEnabled(true);
    m_overlay->setScanning(false);
}

void VuzaHandwriteFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeOverlay();
}

void VuzaHandwriteFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    placeOverlay();
}

bool VuzaHandwriteFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the result comes from the base class, so the view still gets its event.
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlay();
    return QFrame::eventFilter(watched, event);
}

void VuzaHandwriteFrame::placeOverlay()
{
    // View and overlay are both children of the content holder, so the geometry can be taken over
    // without mapping.
    m_overlay->setGeometry(m_view->geometry());
}
