/*
 * Takes a picture of each screen from the X root window and repairs what comes back black or too
 * small. A grab reads the RandR monitors and the resource text once, then takes each screen
 * through a fixed chain: find its monitor's rectangle, get the pixels, test for black, test the
 * size, set the pixel ratio. The order matters because each step works on the pixmap the step
 * before it left. An X request that fails gives an empty or null result, and the caller falls back
 * or keeps what it has. Pictures are kept between grabs by screen index, names for the life of the
 * process.
 */
#include "screengrabberx11.h"

#include "logwriter.h"
#include "osversion.h"
#include "sharedmemoryreader.h"
#include "xcbreply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QX11Info>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Guards the raw xcb requests below: under another Qt platform plugin there is no X connection to
// send them on.
bool haveX11()
{
    return QX11Info::isPlatformX11() && QX11Info::connection();
}

// An atom's name and an output's name never change for the server's life,
// so each is asked for once.
QString atomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    // Shared by all callers without a lock, so calls belong on one thread. A failed request is not
    // stored, and the next call asks the server again.
    static QHash<xcb_atom_t, QString> known;
    const auto found = known.constFind(atom);
    if (found != known.constEnd())
        return *found;
    auto reply = wrap(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return QString();
    // The name in the reply has no terminating zero, so its length must be passed along.
    const QString name =
        QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    known.insert(atom, name);
    return name;
}

QString outputName(xcb_connection_t* connection, xcb_randr_output_t output)
{
    // Keyed by output id and separate from the atoms, because the two kinds of id are numbered
    // independently and could collide in one table.
    static QHash<xcb_randr_output_t, QString> known;
    const auto found = known.constFind(output);
    if (found != known.constEnd())
        return *found;
    auto reply = wrap(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, output, XCB_CURRENT_TIME), nullptr));
    if (!reply)
        return QString();
    const QString name =
        QString::fromLatin1(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.get())),
                            xcb_randr_get_output_info_name_length(reply.get()));
    known.insert(output, name);
    return name;
}

// A variable that is set but empty comes back empty, so the log tells it apart from one that is
// not set at all.
QString envOrUnset(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("unset");
}

// Here empty does count as unset, because resourceValue answers a missing resource and a blank one
// alike.
QString orUnset(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("unset") : value;
}

// Dots per inch of the X screen from its size in millimetres.
int physicalRootDpi()
{
    if (!haveX11())
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(QX11Info::connection());
    // A server can have several X screens; the one wanted is the one whose root window Qt uses. A
    // width of 0 mm means the size is unknown and would divide by zero, so it is passed over. A
    // screen 1920 pixels and 508 mm wide gives 1920 * 25.4 / 508 = 96.
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == QX11Info::appRootWindow() && it.data->width_in_millimeters > 0)
            return captureGeometry::roundHalfAway(it.data->width_in_pixels * 25.4 /
                                                  it.data->width_in_millimeters);
    }
    return 0;
}

// Missing or malformed text fails the conversion and gives 0, which queryMonitorInfo takes as the
// sign to use Qt's logical DPI instead.
int resourceDpi(const QByteArray& resources)
{
    bool ok = false;
    const double dpi = ScreenGrabberX11::resourceValue(resources, "Xft.dpi").toDouble(&ok);
    return ok ? captureGeometry::roundHalfAway(dpi) : 0;
}

// One flag for the process, so a second grabber doesn't log the environment again.
bool environmentLogged = false;

} // namespace

ScreenGrabberX11::ScreenGrabberX11(QObject* parent)
    : ScreenGrabber(parent), m_shared(std::make_unique<SharedMemoryReader>())
{
}

// Defined here, where SharedMemoryReader is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ScreenGrabberX11::~ScreenGrabberX11() = default;

void ScreenGrabberX11::prepare()
{
    if (!m_sharedEnabled)
        return;
    // The segment and the pictures get their pages now rather than at the
    // first capture.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // One slot for each screen, at the same index grabScreen uses later. Slots that stay keep
    // their pictures.
    m_pictures.resize(screens.size());
    int largest = -1;
    QSize largestSize;
    for (int index = 0; index < screens.size(); ++index) {
        // Qt's geometry is in logical pixels, the picture in physical ones: 1280x720 at ratio 1.5
        // needs 1920x1080.
        const QSize size =
            captureGeometry::scaleRect(screens.at(index)->geometry(), screens.at(index)->devicePixelRatio())
                .size();
        captureGeometry::reuse(m_pictures[index], size);
        // Writing each pixel makes the system back the memory with real pages; allocating alone
        // may not.
        m_pictures[index].fill(Qt::black);
        // A default QSize is -1 x -1, whose product is 1, so the first screen of ordinary size
        // wins over it. Without screens largest stays -1 and the trial read is skipped.
        if (size.width() * size.height() > largestSize.width() * largestSize.height()) {
            largest = index;
            largestSize = size;
        }
    }
    // One read through the segment, so the server has mapped it too.
    if (largest >= 0)
        m_shared->read(QRect(QPoint(), largestSize), m_pictures[largest]);
    // The RandR version and the monitors' names are asked for now, once.
    monitors();
}

void ScreenGrabberX11::grabScreens()
{
    logDisplayEnvironment();
    QList<Screenshot> screenshots;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Monitors and resources are read once and handed to each screen's query, which saves server
    // round trips per screen and makes the screens of one grab agree on the same layout.
    const QVector<captureGeometry::NamedMonitor> monitorList = monitors();
    const QByteArray resources = resourceManager();
    // Starts true when there are screens and falls to false at the first one that needs the
    // toolkit's grab. A grab of no screens counts as not shared.
    m_lastGrabShared = !screens.isEmpty();
    m_pictures.resize(screens.size());
    for (int index = 0; index < screens.size(); ++index) {
        QScreen* screen = screens.at(index);
        Screenshot shot;
        shot.screen = screen;
        shot.geometry = screen->geometry();
        const MonitorInfo info = queryMonitorInfo(screen, monitorList, resources);
        bool shared = false;
        shot.pixmap = grabScreen(index, screen, info, &shared);
        m_lastGrabShared = m_lastGrabShared && shared;
        // The black test goes first, so a picture read again in tiles still gets its size checked.
        captureWhenBlack(shot, info);
        recaptureWhenSmall(shot, info);
        // Must come after both repairs: they can replace the pixmap with a new one of ratio 1, and
        // the right ratio depends on the size of the final picture.
        shot.pixmap.setDevicePixelRatio(effectiveDevicePixelRatio(shot));
        screenshots.append(shot);
    }
    qDebug() << "[ScreenGrabber] Grab ends, clock:" << LogWriter::clockMs();
    // Sent even when the list is empty, so a receiver waiting for the end of a grab is not left
    // waiting.
    emit finished(screenshots);
}

// The index must lie within m_pictures, which grabScreens resizes to the number of screens before
// the first call.
QPixmap ScreenGrabberX11::grabScreen(int index, QScreen* screen, const MonitorInfo& info, bool* shared)
{
    // The monitor found by the screen's name is the screen's own rectangle
    // in physical pixels, the one QScreen::grabWindow reads.
    QImage& picture = m_pictures[index];
    // Without fromDisplayContext the rectangle is an estimate scaled from Qt's geometry and may
    // cover the wrong part of the root window, so shared memory is not tried with it.
    if (m_sharedEnabled && info.fromDisplayContext && m_shared->read(info.monitorRect, picture)) {
        *shared = true;
        // Set while the picture is ours alone, so the pixmap sharing it
        // needs no copy of its own for the usual ratio.
        picture.setDevicePixelRatio(screen->devicePixelRatio());
        return QPixmap::fromImage(picture, Qt::NoFormatConversion);
    }
    *shared = false;
    // Window 0 stands for the whole screen.
    return screen->grabWindow(0);
}

// Gives an empty list when there is no X connection, no RandR extension or no reply.
// queryMonitorInfo then finds no monitor for the screen and works from its scaled geometry.
QVector<captureGeometry::NamedMonitor> ScreenGrabberX11::monitors()
{
    QVector<captureGeometry::NamedMonitor> result;
    if (!haveX11())
        return result;
    xcb_connection_t* connection = QX11Info::connection();
    // This reply belongs to xcb's own cache and must not be freed, unlike the other replies here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!extension || !extension->present)
        return result;
    // The version the server speaks to us is settled by the first query.
    static bool versionAsked = false;
    // The monitor requests came with RandR 1.5, so that version has to be announced before the
    // first of them. The answer is fetched and freed unread, because an unclaimed reply would stay
    // queued in the connection.
    if (!versionAsked) {
        free(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
        versionAsked = true;
    }
    // The final 1 asks for active monitors only.
    auto reply = wrap(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, QX11Info::appRootWindow(), 1), nullptr));
    if (!reply)
        return result;
    // Each record is followed by its own list of outputs and so varies in length. The iterator's
    // next function has to do the stepping; plain pointer arithmetic would land inside that list.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        captureGeometry::NamedMonitor monitor;
        monitor.name = atomName(connection, it.data->name);
        // Position and size are in pixels of the root window, the same coordinates grabRootRect
        // takes.
        monitor.rect = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
        // A monitor can be made up of several outputs, so their names are kept as a list.
        for (int i = 0; i < xcb_randr_monitor_info_outputs_length(it.data); ++i)
            monitor.outputs.append(outputName(connection, outputs[i]));
        result.append(monitor);
    }
    return result;
}

// For a single query outside a grab: it asks the server for monitors and resources afresh on each
// call.
MonitorInfo ScreenGrabberX11::queryMonitorInfo(QScreen* screen)
{
    return queryMonitorInfo(screen, monitors(), resourceManager());
}

MonitorInfo ScreenGrabberX11::queryMonitorInfo(QScreen* screen,
                                               const QVector<captureGeometry::NamedMonitor>& monitors,
                                               const QByteArray& resources)
{
    MonitorInfo info;
    info.name = screen->name();
    bool found = false;
    // A rectangle comes back even when no monitor matches; found tells a reported one from one
    // worked out from the ratio.
    info.monitorRect = captureGeometry::monitorRect(info.name, screen->geometry(), screen->devicePixelRatio(),
                                                    monitors, &found);
    if (!found) {
        qWarning().noquote() << "[ScreenGrabber] No monitor reported for screen" << info.name
                             << "- scaling Qt geometry instead";
    }
    // Name and rectangle are filled in by now; the remaining fields keep their defaults.
    if (!haveX11()) {
        qWarning().noquote() << "[ScreenGrabber] Failed to open the X display for screen" << info.name;
        return info;
    }
    // grabScreen reads this flag to decide whether the rectangle may be used for shared memory.
    info.fromDisplayContext = found;
    // The size Qt believes the screen has, kept beside the size the monitor reports so that the
    // two can be compared.
    info.virtualizedSize = captureGeometry::scaleRect(screen->geometry(), screen->devicePixelRatio()).size();
    info.trueSize = info.monitorRect.size();
    // Xft.dpi goes first: a value of 144 gives 144. When it is missing, unreadable or not above
    // zero, Qt's logical DPI takes its place.
    info.dpi = resourceDpi(resources);
    if (info.dpi <= 0)
        info.dpi = captureGeometry::roundHalfAway(screen->logicalDotsPerInchX());
    return info;
}

// Reads in one round trip, and all or nothing: a rectangle reaching outside the root window is
// refused by the server with an error, not clipped.
QImage ScreenGrabberX11::grabRootRect(const QRect& rect)
{
    if (!haveX11() || rect.isEmpty())
        return QImage();
    xcb_connection_t* connection = QX11Info::connection();
    xcb_generic_error_t* error = nullptr;
    auto reply = wrap(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, QX11Info::appRootWindow(),
                                          rect.x(), rect.y(), rect.width(), rect.height(), ~0u),
                            &error));
    // The error is allocated by xcb and has to be freed here. A null reply without an error,
    // tested next, points to a broken connection.
    if (error) {
        qWarning().noquote() << "[ScreenGrabber] Reading" << rect << "of the root window failed: X error"
                             << error->error_code;
        free(error);
        return QImage();
    }
    if (!reply)
        return QImage();
    const int length = xcb_get_image_data_length(reply.get());
    // Depth 24 is usually sent padded to 4 bytes a pixel, so 200x200 must give 160000 bytes. A
    // server packing 3 bytes a pixel would send 120000, and reading that as 32-bit rows would run
    // past the end of the data.
    if (reply->depth < 24 || length != rect.width() * rect.height() * 4) {
        qWarning().noquote() << "[ScreenGrabber] Root window pixels of depth" << reply->depth << "and"
                             << length << "bytes can't be read as 32-bit pixels";
        return QImage();
    }
    // This image only borrows the reply's buffer. The copy returned below has memory of its own
    // and can outlive the reply.
    QImage image(xcb_get_image_data(reply.get()), rect.width(), rect.height(), rect.width() * 4,
                 QImage::Format_RGB32);
    return image.copy();
}

// One failed tile makes the whole result null, so a caller never gets a picture with holes and can
// keep the one it has.
QImage ScreenGrabberX11::grabRootTiles(const QRect& rect, int tile)
{
    if (rect.isEmpty())
        return QImage();
    QImage result(rect.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    result.fill(Qt::black);
    QPainter painter(&result);
    for (const QRect& part : captureGeometry::tiles(rect.size(), tile)) {
        // Tiles are counted from the rectangle's own corner, so they are shifted for reading but
        // not for painting. With the rectangle at 1920,0 the tile at 200,400 is read from 2120,400
        // and drawn at 200,400.
        const QImage piece = grabRootRect(part.translated(rect.topLeft()));
        if (piece.isNull())
            return QImage();
        painter.drawImage(part.topLeft(), piece);
    }
    return result;
}

// Reads the property from the server at each call, so resources changed while the program runs are
// seen by the next grab.
QByteArray ScreenGrabberX11::resourceManager()
{
    if (!haveX11())
        return QByteArray();
    xcb_connection_t* connection = QX11Info::connection();
    // The length limit is counted in units of 4 bytes, so 1 << 20 allows 4 MiB. A property that
    // doesn't exist still brings a reply, with format 0, which the test for 8 turns into an empty
    // result.
    auto reply =
        wrap(xcb_get_property_reply(connection,
                                    xcb_get_property(connection, 0, QX11Info::appRootWindow(),
                                                     XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20),
                                    nullptr));
    if (!reply || reply->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The name must match exactly and with case; wildcard entries such as *dpi are not resolved, and
// the first match wins. "Xft.dpi: 96" has its colon at 7, giving the name "Xft.dpi" and the value
// "96".
QString ScreenGrabberX11::resourceValue(const QByteArray& resources, const QString& name)
{
    for (const QByteArray& line : resources.split('\n')) {
        const int colon = line.indexOf(':');
        // Zero or less means an empty name or no colon at all. Cutting at the first colon leaves
        // later ones inside the value.
        if (colon > 0 && QString::fromUtf8(line.left(colon)).trimmed() == name)
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return QString();
}

QStringList ScreenGrabberX11::resourcesNaming(const QByteArray& resources, const QString& program)
{
    QStringList entries;
    // Each name contains the empty string, so without this test an empty program name would list
    // the whole database.
    if (program.isEmpty())
        return entries;
    for (const QByteArray& line : resources.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QString name = QString::fromUtf8(line.left(colon)).trimmed();
        // With the program "demo", the line "Demo*font: Sans" becomes "Demo*font => Sans".
        if (name.contains(program, Qt::CaseInsensitive))
            entries.append(name + QStringLiteral(" => ") + QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return entries;
}

QStringList ScreenGrabberX11::displayEnvironment()
{
    const QByteArray resources = resourceManager();
    QStringList lines;

    const bool highDpi = QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling);
    QString rounding;
    switch (QGuiApplication::highDpiScaleFactorRoundingPolicy()) {
    case Qt::HighDpiScaleFactorRoundingPolicy::Round:
        rounding = "round";
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::Ceil:
        rounding = "ceil";
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::Floor:
        rounding = "floor";
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor:
        rounding = "round-prefer-floor";
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::PassThrough:
        rounding = "pass-through";
        break;
    default:
        rounding = "unset";
        break;
    }
    // All four texts go into one arg() call, which fills the places in a single pass; a percent
    // sign inside a value is then not taken for another place.
    lines << QStringLiteral(
                 "Display environment - highDpiScaling %1 scaleFactorRounding %2 platform %3 system %4")
                 .arg(highDpi ? "on" : "off", rounding, QGuiApplication::platformName(),
                      utils::osVersionText());

    int systemDpi = 0;
    bool ok = false;
    const double xftDpi = resourceValue(resources, "Xft.dpi").toDouble(&ok);
    // Falls back to the DPI worked out from the screen's millimetres, not to Qt's logical DPI as
    // queryMonitorInfo does.
    systemDpi = ok ? captureGeometry::roundHalfAway(xftDpi) : physicalRootDpi();
    QScreen* primary = QGuiApplication::primaryScreen();
    QString virtualGeometry;
    // There is no primary screen when no screen is connected; the geometry is then logged as
    // empty.
    if (primary) {
        const QRect g = primary->virtualGeometry();
        virtualGeometry = QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    lines << QStringLiteral("Display environment - screens %1 virtualGeometry %2 systemDpi %3")
                 .arg(QGuiApplication::screens().size())
                 .arg(virtualGeometry)
                 .arg(systemDpi);

    QStringList scaling;
    // Variables Qt itself reads when it chooses its scaling. They are logged beside Xft.dpi and
    // the ratios that result, so cause and effect stand in one line.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI"})
        scaling << QString::fromLatin1(name) + "=" + envOrUnset(name);
    scaling << QStringLiteral("Xft.dpi=") + orUnset(resourceValue(resources, "Xft.dpi"));
    for (QScreen* screen : QGuiApplication::screens())
        scaling << screen->name() + QStringLiteral("/devicePixelRatio=") +
                       QString::number(screen->devicePixelRatio());
    lines << QStringLiteral("Display environment - scaling ") + scaling.join(' ');

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QStringList entries = resourcesNaming(resources, program);
    lines << QStringLiteral("Display environment - X resources naming this app: ") +
                 (entries.isEmpty() ? QStringLiteral("none") : entries.join(", "));
    return lines;
}

void ScreenGrabberX11::logDisplayEnvironment()
{
    if (environmentLogged)
        return;
    // Kept to the first grab, since gathering the lines costs another request to the server.
    environmentLogged = true;
    for (const QString& line : displayEnvironment())
        qInfo().noquote() << "[ScreenGrabber]" << line;
}

// Reads the live QScreen as well as the stored values, so shot.screen must not be null.
void ScreenGrabberX11::logCaptureMetrics(const Screenshot& shot, const MonitorInfo& info)
{
    QScreen* screen = shot.screen;
    qInfo().noquote().nospace() << "[ScreenGrabber] Captured screen " << info.name
                                << " - Qt reports geometry " << shot.geometry << " ratio "
                                << screen->devicePixelRatio() << " logicalDpi "
                                << screen->logicalDotsPerInch() << " physicalDpi "
                                << screen->physicalDotsPerInch();
    qInfo().noquote().nospace() << "[ScreenGrabber] Captured screen " << info.name
                                << " - X11 reports monitor " << info.monitorRect << " virtualized size "
                                << info.virtualizedSize << " true size " << info.trueSize << " dpi "
                                << info.dpi << " fromDisplayContext " << info.fromDisplayContext
                                << " scaledByWindows " << captureGeometry::scaledBySystem(info);
    // Without an X connection the true size is never filled in, and the monitor's rectangle stands
    // in for it.
    const QSize covering =
        captureGeometry::isValidSize(info.trueSize) ? info.trueSize : info.monitorRect.size();
    qInfo().noquote().nospace() << "[ScreenGrabber] Captured screen " << info.name << " - capture is "
                                << shot.pixmap.size() << " ratio " << shot.pixmap.devicePixelRatio()
                                << " covering " << covering << " physical pixels";
}

void ScreenGrabberX11::captureWhenBlack(Screenshot& shot, const MonitorInfo& info)
{
    // A screen that really shows black is read again too; that costs the extra requests but gives
    // the same picture.
    if (!captureGeometry::looksBlack(shot.pixmap.toImage()))
        return;
    const QImage image = grabRootTiles(info.monitorRect);
    if (image.isNull()) {
        qWarning().noquote() << "[ScreenGrabber] Failed to read the root window in tiles for"
                             << info.monitorRect << "- keeping the capture";
        return;
    }
    // The new pixmap has ratio 1 until grabScreens sets the final one.
    shot.pixmap = QPixmap::fromImage(image);
    qInfo().noquote() << "[ScreenGrabber] Tile capture SUCCEEDED:" << shot.geometry;
}

void ScreenGrabberX11::recaptureWhenSmall(Screenshot& shot, const MonitorInfo& info)
{
    // Logged before the size test, so the log shows the capture as it was before this repair, and
    // also when no repair follows.
    logCaptureMetrics(shot, info);
    if (shot.pixmap.isNull() || !captureGeometry::needsRecapture(shot.pixmap.size(), info))
        return;
    const QRect rect = captureGeometry::recaptureRect(info);
    qWarning().noquote() << "[ScreenGrabber] Screen" << info.name << "captured only" << shot.pixmap.size()
                         << "of its" << info.trueSize << "physical pixels - recapturing" << rect;
    const QImage image = grabRootRect(rect);
    // Anything but the exact size is refused: for a true size of 1920x1080, a read of 1919x1080
    // leaves the first capture in place.
    if (!image.isNull() && image.size() == info.trueSize) {
        shot.pixmap = QPixmap::fromImage(image);
        qInfo().noquote() << "[ScreenGrabber] Screen" << info.name << "recaptured as" << image.size();
    } else {
        qWarning().noquote() << "[ScreenGrabber] Recapture of" << rect << "produced" << image.size()
                             << "- keeping the original capture";
    }
}

// Weighs the ratio Qt reports against the one the picture implies: 2560x1440 pixels over a logical
// 1280x720 imply 2, whatever is reported. The kind of choice decides only which warning is logged;
// the ratio to use is in the choice itself.
double ScreenGrabberX11::effectiveDevicePixelRatio(const Screenshot& shot)
{
    const double reported = shot.screen->devicePixelRatio();
    const captureGeometry::RatioChoice choice = captureGeometry::effectiveRatio(
        reported, shot.pixmap.isNull() ? QSize() : shot.pixmap.size(), shot.geometry);
    if (choice.kind == captureGeometry::RatioChoice::Implied) {
        qWarning().noquote() << "[ScreenGrabber] Screen" << shot.screen->name() << "reports ratio" << reported
                             << "but its" << shot.pixmap.size() << "capture over logical geometry"
                             << shot.geometry << "implies" << choice.implied << "- using the capture";
    } else if (choice.kind == captureGeometry::RatioChoice::Unusable) {
        qWarning().noquote() << "[ScreenGrabber] Screen" << shot.screen->name() << "captured as"
                             << shot.pixmap.size() << "over logical geometry" << shot.geometry
                             << "implies an unusable ratio" << choice.implied << "- keeping the reported"
                             << reported;
    }
    return choice.ratio;
}
