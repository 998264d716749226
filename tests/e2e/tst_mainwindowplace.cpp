// The main window as a person meets it between captures: it stays where
// the user put it and as wide as they made it, only its height follows each
// result (within the screen), and it is never on show unpainted (the
// desktop, painted in one colour, never shows through it). Escape closes it
// as its close button does: with a tray it hides, without one it is
// minimised, and its menu still quits the program.
#include "capturekit.h"
#include "metatypes.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <thread>

using capturekit::Picture;

namespace {

// No window of the program has this colour: where it shows inside the main
// window, the window is not painted.
const QRgb kDesktop = qRgb(255, 0, 255);
// More of the desktop than this inside the window: a frame unpainted.
constexpr double kUnpaintedShare = 0.05;

// Watches one window of the display from a thread of its own, as fast as
// the X server answers: whenever the window is on show, where it is and
// how much of it shows the desktop's colour.
class WindowWatch
{
public:
    // What the window showed at one moment; a null geometry marks where it
    // went off the screen.
    struct Seen
    {
        QRect geometry;
        double desktopShare = 0;
        qint64 ms = 0;   // since the watch began
        QImage picture;  // kept for the first frame that shows the desktop
    };

    WindowWatch(const QString& display, qulonglong window) : m_window(xcb_window_t(window))
    {
        m_connection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_clock.start();
        m_thread = std::thread([this] {
            while (!m_stop)
                look();
        });
    }

    ~WindowWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }

    bool isWatching() const { return m_thread.joinable(); }

    QList<Seen> takeSeen()
    {
        QMutexLocker lock(&m_mutex);
        QList<Seen> seen = m_seen;
        m_seen.clear();
        return seen;
    }

private:
    bool isViewable()
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }

    void look()
    {
        if (!isViewable()) {
            // Once for each time the window goes: a frame seen with no
            // geometry.
            if (!m_gone) {
                m_gone = true;
                Seen gone;
                gone.ms = m_clock.elapsed();
                QMutexLocker lock(&m_mutex);
                m_seen << gone;
            }
            return;
        }
        m_gone = false;
        Seen seen;
        seen.geometry = place();
        if (seen.geometry.isEmpty())
            return;
        seen.ms = m_clock.elapsed();
        seen.desktopShare = desktopShare(seen.geometry, m_pictureKept ? nullptr : &seen.picture);
        // A window that went, moved or changed its size meanwhile was read
        // half before and half after.
        if (!isViewable() || place() != seen.geometry)
            return;
        m_pictureKept = m_pictureKept || !seen.picture.isNull();
        QMutexLocker lock(&m_mutex);
        m_seen << seen;
    }

    // Where the window shows on the screen: its rectangle as far as the
    // windows it lies in show it; empty when it can't be told. The window
    // manager changes the size of its frame apart from the window's own:
    // made smaller, the frame can be at the new height a moment before the
    // window is, and what lies below the frame then is the desktop, not the
    // window.
    QRect place()
    {
        QRect shown = rectOnScreen(m_window);
        for (xcb_window_t window = parentOf(m_window); window && window != m_root && !shown.isEmpty();
             window = parentOf(window))
            shown &= rectOnScreen(window);
        return shown;
    }

    QRect rectOnScreen(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        QRect rect;
        if (geometry && origin)
            rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(origin);
        return rect;
    }

    xcb_window_t parentOf(xcb_window_t window)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        free(tree);
        return parent;
    }

    // With `picture`, what the screen showed there when it was unpainted.
    double desktopShare(const QRect& rect, QImage* picture)
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            nullptr);
        if (!image)
            return 0;
        double share = 0;
        if (xcb_get_image_data_length(image) == rect.width() * rect.height() * 4) {
            const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image));
            qint64 desktop = 0;
            qint64 looked = 0;
            for (int y = 0; y < rect.height(); y += 4)
                for (int x = 0; x < rect.width(); x += 4, ++looked)
                    desktop += (pixels[y * rect.width() + x] & 0xFFFFFF) == (kDesktop & 0xFFFFFF);
            share = looked ? double(desktop) / looked : 0;
            if (picture && share >= kUnpaintedShare)
                *picture = QImage(reinterpret_cast<const uchar*>(pixels), rect.width(), rect.height(),
                                  QImage::Format_RGB32)
                               .copy();
        }
        free(image);
        return share;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    std::atomic<bool> m_stop{false};
    bool m_gone = false;
    bool m_pictureKept = false;
    QElapsedTimer m_clock;
    std::thread m_thread;
    QMutex m_mutex;
    QList<Seen> m_seen;
};

QString mainWindow()
{
    return QStringLiteral("^") + EndToEnd::kMainWindowTitle;
}

// Shows the pictures on a desktop of one colour and starts the program
// signed in.
void startOnDesktop(EndToEnd& e2e, const QList<Picture>& pictures)
{
    QVERIFY(e2e.isUp());
    e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
    QImage desktop(e2e.screenSize(), QImage::Format_RGB32);
    desktop.fill(kDesktop);
    {
        QPainter painter(&desktop);
        for (const Picture& picture : pictures)
            painter.drawImage(picture.place.topLeft(), capturekit::drawPicture(picture));
    }
    QVERIFY(e2e.showOnDesktop(desktop));
    QVERIFY(e2e.start());
}

// Opens the gallery from the tray icon: where the window shows (empty when
// it did not), and the window.
QRect galleryFromTheTray(EndToEnd& e2e, qulonglong* window)
{
    if (!e2e.click(e2e.trayIconPosition()))
        return QRect();
    *window = e2e.waitForWindow(mainWindow() + QStringLiteral(".*Gallery"));
    if (!*window || !e2e.waitForActiveWindow(mainWindow()))
        return QRect();
    return e2e.windowGeometry(*window);
}

QString described(const WindowWatch::Seen& frame)
{
    return QStringLiteral("the window at %1,%2 %3x%4, %5% desktop")
        .arg(frame.geometry.x())
        .arg(frame.geometry.y())
        .arg(frame.geometry.width())
        .arg(frame.geometry.height())
        .arg(int(frame.desktopShare * 100));
}

// A frame that failed, for the failure's message: the changes the window
// went through until then (the last twenty), each with its time, and where
// the picture of the first unpainted frame was saved.
QString failedFrame(const QString& what, const QList<WindowWatch::Seen>& frames, const WindowWatch::Seen& failed)
{
    QStringList changes;
    QString last;
    for (const WindowWatch::Seen& frame : frames) {
        const QString state = frame.geometry.isNull() ? QStringLiteral("gone") : described(frame);
        if (state != last)
            changes << QStringLiteral("  %1 ms: %2").arg(frame.ms).arg(state);
        last = state;
        if (!frame.picture.isNull()) {
            const QString file = EndToEnd::outputFolder() + QStringLiteral("/tst_mainwindowplace-%1-unpainted.png")
                                                                 .arg(QString::fromLatin1(QTest::currentTestFunction()));
            if (frame.picture.save(file))
                changes << QStringLiteral("  (its picture: %1)").arg(file);
        }
        if (&frame == &failed)
            break;
    }
    return what + QStringLiteral("; the window until then:\n") + changes.mid(std::max(0, int(changes.size()) - 20)).join('\n');
}

// The window is painted and stands where the user put it, as wide as they
// made it.
bool keepsThePlace(const WindowWatch::Seen& frame, const QRect& place)
{
    return frame.desktopShare < kUnpaintedShare && frame.geometry.topLeft() == place.topLeft()
           && frame.geometry.width() == place.width();
}

// The window's state as the window manager keeps it ("Normal", "Iconic";
// empty when it has none: withdrawn).
QString windowState(EndToEnd& e2e, qulonglong window)
{
    QByteArray out;
    e2e.run(QStringLiteral("xprop"), {"-id", QString::number(window), "WM_STATE"}, &out);
    const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    return state.match(QString::fromLatin1(out)).captured(1);
}

} // namespace

class TestMainWindowPlace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    // The gallery, then results of every kind, each captured with the
    // window hidden in the tray or on show.
    void resultsKeepThePlace()
    {
        // Left of the window's place, so that the window never covers them.
        const QList<Picture> pictures{
            {QStringLiteral("inline"), QRect(20, 60, 420, 60), standin::RecognitionKind::InlineLatex},
            {QStringLiteral("markdown"), QRect(20, 160, 300, 200), standin::RecognitionKind::MarkdownText},
            {QStringLiteral("table"), QRect(20, 400, 240, 220), standin::RecognitionKind::Table},
            {QStringLiteral("display"), QRect(20, 660, 400, 120), standin::RecognitionKind::DisplayLatex}};
        EndToEnd e2e({/*tray*/ true});
        startOnDesktop(e2e, pictures);
        if (QTest::currentTestFailed())
            return;

        // The gallery from the tray icon; the user's place is where it shows.
        qulonglong window = 0;
        const QRect place = galleryFromTheTray(e2e, &window);
        QVERIFY(!place.isEmpty());
        QVERIFY(place.left() > 440); // clear of the pictures
        e2e.screenshot(QStringLiteral("gallery"));
        WindowWatch watch(e2e.display(), window);
        QVERIFY(watch.isWatching());

        QList<int> heights;
        for (int index = 0; index < pictures.size(); ++index) {
            const Picture& picture = pictures.at(index);
            // Every other capture starts with the window in the tray.
            const bool hidden = index % 2 == 0;
            if (hidden) {
                QVERIFY(e2e.key(QStringLiteral("Escape")));
                QVERIFY(e2e.waitForNoWindow(mainWindow()));
            }
            watch.takeSeen();
            QVERIFY(!e2e.captureByHotkey(picture.place).method.isEmpty());
            QVERIFY(e2e.waitForActiveWindow(mainWindow() + QStringLiteral(".*View$"), 60000));
            QVERIFY(!e2e.waitForSettledRows(1, 60000).isEmpty());
            e2e.screenshot(picture.name);
            const QList<WindowWatch::Seen> seen = watch.takeSeen();
            QVERIFY2(!seen.isEmpty(), qPrintable(picture.name));
            const QRect settled = e2e.windowGeometry(window);
            // Whether the window has come up since it last went (during the
            // capture at the latest).
            bool cameUp = false;
            for (const WindowWatch::Seen& frame : seen) {
                if (frame.geometry.isNull()) {
                    cameUp = true;
                    continue;
                }
                const QString what = QStringLiteral("%1 (%2): %3")
                                         .arg(picture.name, hidden ? "from the tray" : "on show", described(frame));
                QVERIFY2(keepsThePlace(frame, place), qPrintable(failedFrame(what, seen, frame)));
                QVERIFY2(frame.geometry.bottom() < e2e.screenSize().height(), qPrintable(what));
                // It comes up at the result's height: a window that changes
                // its height on show is unpainted in part meanwhile.
                QVERIFY2(!cameUp || frame.geometry.height() == settled.height(),
                         qPrintable(QStringLiteral("%1; settled at the height %2").arg(what).arg(settled.height())));
            }
            heights << settled.height();
        }
        qInfo() << "heights of the results:" << heights;
    }

    // A slow answer to a capture started with the window in the tray: the
    // window comes up at its place while the picture is still being
    // recognised, covered by the words that say so, and the result then
    // takes the cover's place without the window going away or moving.
    void slowRecognitionFromTheTray()
    {
        const Picture picture{QStringLiteral("markdown"), QRect(20, 160, 300, 200),
                              standin::RecognitionKind::MarkdownText};
        EndToEnd e2e({/*tray*/ true});
        startOnDesktop(e2e, {picture});
        if (QTest::currentTestFailed())
            return;
        qulonglong window = 0;
        const QRect place = galleryFromTheTray(e2e, &window);
        QVERIFY(!place.isEmpty());
        QVERIFY(place.left() > 440); // clear of the picture
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QVERIFY(e2e.waitForNoWindow(mainWindow()));
        WindowWatch watch(e2e.display(), window);
        QVERIFY(watch.isWatching());

        QVERIFY(e2e.setStandinFault(QJsonObject{{"method", "POST"}, {"path", "/v1/vuzas-multipart"},
                                                {"delay_ms", 8000}, {"times", 1}}));
        QVERIFY(!e2e.captureByHotkey(picture.place).method.isEmpty());
        QVERIFY(e2e.waitForWindow(mainWindow(), 6000));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^Dize recognition is in progress\\.\\.\\.$"),
                                   6000)
                     .isNull());
        // All that before the answer came.
        QVERIFY(!e2e.log().contains("End uploading image"));
        e2e.screenshot(QStringLiteral("slow-recognising"));

        QVERIFY(e2e.waitForActiveWindow(mainWindow() + QStringLiteral(".*View$"), 60000));
        QVERIFY(!e2e.waitForSettledRows(1, 60000).isEmpty());
        QVERIFY(e2e.waitFor(
            [&] {
                for (const EndToEnd::Widget& widget : e2e.widgets())
                    if (widget.name == QLatin1String("Dize recognition is in progress...") && widget.showing)
                        return false;
                return true;
            },
            15000, QStringLiteral("the cover to go")));
        e2e.screenshot(QStringLiteral("slow-result"));

        bool cameUp = false;
        const QList<WindowWatch::Seen> seen = watch.takeSeen();
        for (const WindowWatch::Seen& frame : seen) {
            if (frame.geometry.isNull()) {
                // Once up, the window stays until the result shows.
                QVERIFY2(!cameUp, "the window went away and came up again");
                continue;
            }
            cameUp = true;
            QVERIFY2(keepsThePlace(frame, place), qPrintable(failedFrame(described(frame), seen, frame)));
        }
        QVERIFY(cameUp);
    }

    // Without a tray, Escape minimises the window instead of hiding it: it
    // stays in the window manager's hands, comes back when activated, and
    // its menu quits the program.
    void escapeWithoutATray()
    {
        EndToEnd e2e;
        startOnDesktop(e2e, {});
        if (QTest::currentTestFailed())
            return;
        const qulonglong window = e2e.waitForWindow(mainWindow() + QStringLiteral(".*Gallery"));
        QVERIFY(window);
        QVERIFY(e2e.waitForActiveWindow(mainWindow()));
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QVERIFY(e2e.waitFor([&] { return windowState(e2e, window) == QLatin1String("Iconic"); }, 15000,
                            QStringLiteral("the window to be minimised")));
        QVERIFY(e2e.isRunning());

        QVERIFY(e2e.xdotool({"windowactivate", QString::number(window)}));
        QVERIFY(e2e.waitForActiveWindow(mainWindow()));
        QCOMPARE(windowState(e2e, window), QStringLiteral("Normal"));
        e2e.screenshot(QStringLiteral("back"));

        // The window's menu ends with Quit.
        QVERIFY(e2e.clickSettledWidget(QStringLiteral("push button"), QStringLiteral("^Settings$")));
        QVERIFY(e2e.waitFor([&] { return e2e.windows(QStringLiteral(".*"), true).size() > 1; }, 15000,
                            QStringLiteral("the menu")));
        e2e.screenshot(QStringLiteral("menu"));
        QVERIFY(e2e.key(QStringLiteral("Up")));
        QVERIFY(e2e.key(QStringLiteral("Return")));
        QCOMPARE(e2e.waitForExit(30000), 0);
    }
};

VELQUOR_TEST_MAIN(TestMainWindowPlace)
#include "tst_mainwindowplace.moc"
