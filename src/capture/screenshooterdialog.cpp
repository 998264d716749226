/*
 * Runs one screen's part of a region capture. setScreenshot() stores the capture, makes the grey
 * copy and clears the selection; once shown, the window takes the keyboard and paints. Its own
 * mouse events only go out as signals with global points, and the handler slots, fed from outside,
 * change the selection, so several overlays can follow one drag. A release or a key press ends the
 * capture: screenshotReady() goes out, with a null pixmap if there is no usable selection, then
 * close() drops the pictures and gives the keyboard back.
 */
#include "screenshooterdialog.h"

#include "appicons.h"
#include "capturegeometry.h"
#include "logwriter.h"
#include "platforminfo.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace {
// How often, and how many times, the overlay asks for the keyboard while its
// window is not yet viewable.
const int kKeyboardRetryMs = 25;
// 80 ticks of 25 ms end the retries after about 2 seconds.
const int kKeyboardAttempts = 80;
} // namespace

ScreenShooterDialog::ScreenShooterDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(utils::appIcon());
    setWindowTitle(QCoreApplication::applicationName());
    setCursor(Qt::CrossCursor);
}

void ScreenShooterDialog::setScreenshot(const Screenshot& screenshot)
{
    // The geometry must be stored before resize() and move() below: resizeEvent() and moveEvent()
    // compare with it and would push the window back to the old place.
    m_screenshot = screenshot;
    captureGeometry::greyInto(m_screenshot.pixmap.toImage(), m_greyPixels);
    m_grey = QPixmap::fromImage(m_greyPixels, Qt::NoFormatConversion);
    const PlatformInfo& platform = PlatformInfo::instance();
    // Factor from overlay coordinates to capture pixels, needed for the crop; painting stays in
    // overlay coordinates.
    m_ratio = captureGeometry::overlayRatio(m_screenshot.pixmap.devicePixelRatio(), platform.isWayland(),
                                            platform.isGnome(), platform.gnomeVersion());
    m_start = m_end = QPoint();
    m_pressed = false;
    m_selecting = false;
    m_shown = false;
    // Each capture gets the full number of keyboard attempts; takeKeyboard() does not reset the
    // count.
    m_keyboardAttempts = 0;
    resize(m_screenshot.geometry.size());
    move(m_screenshot.geometry.topLeft());
}

void ScreenShooterDialog::prepare(const QRect& geometry)
{
    m_screenshot.geometry = geometry;
    resize(geometry.size());
    move(geometry.topLeft());
    // Asking for the id makes Qt create the native window now, and with it the backing store used
    // below.
    winId();
    // Logical size times ratio: 1920x1080 at ratio 2 needs 3840x2160 grey pixels.
    const QSize pixels = geometry.size() * devicePixelRatioF();
    captureGeometry::reuse(m_greyPixels, pixels);
    m_greyPixels.fill(Qt::black);
    // The window's own pixels, which it paints into when shown.
    if (QBackingStore* store = backingStore()) {
        store->resize(geometry.size());
        const QRegion all(QRect(QPoint(), geometry.size()));
        store->beginPaint(all);
        QPainter painter(store->paintDevice());
        painter.fillRect(QRect(QPoint(), geometry.size()), Qt::black);
        painter.end();
        store->endPaint();
    }
}

ScreenShooterDialog::~ScreenShooterDialog() = default;

void ScreenShooterDialog::mousePressEvent(QMouseEvent* event)
{
    qInfo() << "[ScreenShooterDialog] Mouse pressed";
    if (event->button() != Qt::LeftButton)
        return;
    // Moves and the release are reported only by an overlay that has seen the press.
    m_pressed = true;
    emit mousePressed(event->globalPos());
}

void ScreenShooterDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed)
        emit mouseMoved(event->globalPos());
}

void ScreenShooterDialog::mouseReleaseEvent(QMouseEvent* event)
{
    qInfo() << "[ScreenShooterDialog] Mouse released";
    qDebug() << "[ScreenShooterDialog] Released, clock:" << LogWriter::clockMs();
    if (!m_pressed)
        return;
    emit mouseReleased(event->globalPos());
    m_pressed = false;
}

void ScreenShooterDialog::mousePressedHandler(QPoint globalPos)
{
    // A top-level window's geometry() is in global coordinates, so the overlay under the pointer
    // takes the selection and the others stay without one.
    if (!geometry().contains(globalPos))
        return;
    m_selecting = true;
    m_start = m_end = mapFromGlobal(globalPos);
    update();
}

void ScreenShooterDialog::mouseMovedHandler(QPoint globalPos)
{
    if (!m_selecting)
        return;
    // The point may lie outside this overlay when the drag crosses to another screen; it is kept
    // as it is.
    m_end = mapFromGlobal(globalPos);
    // repaint() paints at once, where update() would wait for the event loop, so the outline keeps
    // up with the pointer.
    repaint();
}

void ScreenShooterDialog::mouseReleasedHandler(QPoint globalPos)
{
    if (m_selecting)
        m_end = mapFromGlobal(globalPos);
    // Runs with or without a selection: an overlay that has none sends a null pixmap and closes
    // too.
    finishSelection();
    m_selecting = false;
}

void ScreenShooterDialog::finishSelection()
{
    QPixmap result;
    if (m_selecting) {
        const QRect crop = captureGeometry::cropRect(m_start, m_end, m_ratio);
        qInfo().noquote() << "[ScreenShooterDialog] Selection"
                          << captureGeometry::cropRect(m_start, m_end, 1.0) << "of overlay" << rect()
                          << "maps to" << crop << "of capture" << m_screenshot.pixmap.size() << "at ratio"
                          << m_ratio;
        if (captureGeometry::isTooSmall(crop)) {
            qInfo() << "[ScreenShooterDialog] Selection discarded as too small";
        } else {
            // copy() keeps only what lies inside the capture, so a smaller result shows that the
            // crop ran past its edge. The smaller picture is still sent.
            result = m_screenshot.pixmap.copy(crop);
            if (result.size() != crop.size()) {
                qWarning().noquote() << "[ScreenShooterDialog] Crop was clamped to" << result.size()
                                     << "- the selection fell outside"
                                     << "the capture, so the vuza is not the region that was framed";
            }
        }
    }
    emit screenshotReady(result);
    close();
}

// Whatever the key, the capture is cancelled.
void ScreenShooterDialog::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event)
    qInfo() << "[ScreenShooterDialog] Key pressed";
    emit screenshotReady(QPixmap());
    close();
}

void ScreenShooterDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    if (!m_keyboardGrabbed)
        grabKeyboardNow();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_grey);
    if (!m_shown) {
        // The overlay is on the screen now.
        m_shown = true;
        qDebug() << "[ScreenShooterDialog] Shown, clock:" << LogWriter::clockMs();
    }
    if (!m_selecting)
        return;
    const QRect selection = captureGeometry::cropRect(m_start, m_end, 1.0);
    painter.save();
    // The whole colour capture is drawn at the origin and the clip lets only the selection
    // through, so it lines up with the grey picture without a source rectangle.
    painter.setClipRect(selection.adjusted(-1, -1, 1, 1));
    painter.drawPixmap(0, 0, m_screenshot.pixmap);
    painter.restore();
    painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(selection);
}

void ScreenShooterDialog::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // Puts the window back when the window manager, say, has moved it. The second move event ends
    // here once the position matches.
    if (pos() != m_screenshot.geometry.topLeft())
        move(m_screenshot.geometry.topLeft());
}

void ScreenShooterDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (size() != m_screenshot.geometry.size())
        resize(m_screenshot.geometry.size());
}

void ScreenShooterDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    takeKeyboard();
}

// Escape must work before the first click, so the overlay activates itself
// and grabs the keyboard. The grab fails until the window is viewable: it
// is tried again at the first paint (the window has just been exposed) and,
// should that fail too, for a short while from a timer.
void ScreenShooterDialog::takeKeyboard()
{
    activateWindow();
    if (grabKeyboardNow())
        return;
    if (!m_keyboardRetry) {
        m_keyboardRetry = new QTimer(this);
        m_keyboardRetry->setInterval(kKeyboardRetryMs);
        connect(m_keyboardRetry, &QTimer::timeout, this, [this] {
            // The order counts: a hidden overlay stops without counting, and the 80th tick stops
            // without trying, which leaves up to 79 attempts.
            if (!isVisible() || ++m_keyboardAttempts >= kKeyboardAttempts || grabKeyboardNow())
                m_keyboardRetry->stop();
        });
    }
    m_keyboardRetry->start();
}

bool ScreenShooterDialog::grabKeyboardNow()
{
    if (!m_keyboardGrabbed && isVisible() && windowHandle() && windowHandle()->setKeyboardGrabEnabled(true)) {
        m_keyboardGrabbed = true;
        activateWindow();
        if (m_keyboardRetry)
            m_keyboardRetry->stop();
    }
    // True also for a grab made earlier, so callers can stop on the result alone.
    return m_keyboardGrabbed;
}

void ScreenShooterDialog::closeEvent(QCloseEvent* event)
{
    if (m_keyboardRetry)
        m_keyboardRetry->stop();
    if (m_keyboardGrabbed && windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
    m_keyboardGrabbed = false;
    m_pressed = false;
    m_selecting = false;
    // Hidden, the overlay holds no capture: the screen's pictures go, the
    // grey one's memory stays for the next capture.
    m_screenshot.screen = nullptr;
    m_screenshot.pixmap = QPixmap();
    m_grey = QPixmap();
    // Sent after the state is cleared. The geometry is kept, so screenGeometry() still tells which
    // screen the hidden overlay was over.
    emit closed();
    event->accept();
}
