// Two accounts on one computer: signed out of the first and in as another
// through the login dialog, nothing of the first shows (gallery tiles, the
// vuza view, search results); signed in as the first again, its vuza is back
// with the pictures it left on disk, which are not fetched again.
#include "endtoend.h"
#include "testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Each account captures a band of its own colour, so a screenshot of the
// gallery tells whose tiles show.
const QColor kFirstColour(220, 30, 30);
const QColor kSecondColour(40, 60, 210);

// The stand-in answers a thin strip with an inline equation and a wider band
// with a display equation; these parts of them are found only in their own.
const QString kFirstLatex = QStringLiteral("e^{i \\pi}+1=0");
const QString kFirstSearch = QStringLiteral("+1=0");
const QString kSecondLatex = QStringLiteral("\\int_{0}^{\\infty}");

QString mainWindow()
{
    return QStringLiteral("^") + EndToEnd::kMainWindowTitle;
}

QString loginDialog()
{
    return QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
}

QImage band(const QSize& size, const QColor& colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(size.height() / 3);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("x + y = 1"));
    return picture;
}

// How many pixels of the area are near the colour.
int pixelsOf(const QImage& screen, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = screen.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40)
                ++count;
        }
    }
    return count;
}

// The picture files of the program's data folder (gallery copies and
// originals), by path.
QStringList pictureFiles(const QString& home)
{
    QStringList files;
    QDirIterator it(home + QStringLiteral("/.local/share"), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/images/")))
            files << path;
    }
    files.sort();
    return files;
}

// Everything the program's windows show as text, one widget a line.
QString shownTexts(EndToEnd& e2e)
{
    QStringList lines;
    for (const EndToEnd::Widget& widget : e2e.widgets())
        lines << widget.name + QLatin1Char('|') + widget.description + QLatin1Char('|') + widget.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestSwitchAccount : public QObject
{
    Q_OBJECT

    // Captures the band shown at `at` by the hotkey, dragging over most of it;
    // waits until the stand-in has the picture and the main window shows
    // a row with the LaTeX of the result.
    static bool capture(EndToEnd& e2e, const QImage& picture, const QPoint& at, const QString& latex)
    {
        // The main window goes out of the way; the result brings it back.
        for (qulonglong window : e2e.windows(mainWindow()))
            e2e.xdotool({QStringLiteral("windowminimize"), QString::number(window)});
        if (!e2e.waitForNoWindow(mainWindow()) || !e2e.showOnDesktop(picture, at))
            return false;
        const int sent = e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart")).size();
        if (!e2e.key(QStringLiteral("ctrl+alt+m")) || !e2e.waitForSelectionOverlay())
            return false;
        const QRect area = QRect(at, picture.size()).adjusted(10, 10, -10, -10);
        if (!e2e.drag(area.topLeft(), area.bottomRight()))
            return false;
        if (e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart"), sent + 1).size()
            <= sent)
            return false;
        return e2e.waitForActiveWindow(mainWindow(), 30000)
               && !e2e.waitForWidget(QStringLiteral("text"), QRegularExpression::escape(latex), 60000).isNull();
    }

    // The main window brought up from the tray icon.
    static bool openMainWindow(EndToEnd& e2e)
    {
        return e2e.click(e2e.trayIconPosition()) && e2e.waitForActiveWindow(mainWindow(), 20000);
    }

    // The gallery page with this many vuzas counted. The window may still be
    // taking the size of the page it showed when the button is first seen:
    // the button is clicked again, where it now is, until the gallery shows.
    static bool showGallery(EndToEnd& e2e, int count)
    {
        const QString label = QStringLiteral("^%1 Vuzas$").arg(count);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!e2e.clickWidget(QStringLiteral("push button"), QStringLiteral("^Vuzas Gallery$")))
                return false;
            if (!e2e.waitForWidget(QStringLiteral("label"), label, 15000).isNull())
                return true;
        }
        return false;
    }

    // Where the gallery's tiles are: the main window's area below its tool
    // bars.
    static QRect galleryArea(EndToEnd& e2e)
    {
        const QList<qulonglong> windows = e2e.windows(mainWindow());
        if (windows.isEmpty())
            return {};
        return e2e.windowGeometry(windows.last()).adjusted(0, 120, 0, -80);
    }

    // Types the text into the search field once it has the focus (a click
    // a busy program lost is made again), and searches once it shows there.
    static bool searchGallery(EndToEnd& e2e, const QString& text)
    {
        const QString role = QStringLiteral("text");
        const QString field = QStringLiteral("^Search your Vuzas");
        return e2e.clickWidgetUntil(
                   role, field, [&] { return e2e.waitForWidget(role, field, 5000).focused; },
                   QStringLiteral("the search field's focus"), 3, 5000)
               && e2e.key(QStringLiteral("ctrl+a")) && e2e.type(text)
               && e2e.waitFor([&] { return e2e.waitForWidget(role, field, 5000).text == text; }, 15000,
                              QStringLiteral("the search text in its field"))
               && e2e.key(QStringLiteral("Return"));
    }

    // Signs out through the tray menu ("Logout of ..." is the second entry
    // from the bottom) and waits for the login dialog.
    static bool signOut(EndToEnd& e2e)
    {
        return e2e.chooseTrayMenuEntry({QStringLiteral("Up"), QStringLiteral("Up")})
               && e2e.waitForWindow(loginDialog()) != 0
               && e2e.waitFor([&] { return e2e.setting(QStringLiteral("AuthInfo")).toStringList().value(0).isEmpty(); },
                              15000, QStringLiteral("AuthInfo cleared"));
    }

private slots:
    void signOutAndInAsAnother()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());

        // ---- the first account captures, opens the gallery, searches
        const QImage firstBand = band(QSize(600, 90), kFirstColour);
        QVERIFY(capture(e2e, firstBand, QPoint(200, 300), kFirstLatex));
        QVERIFY(showGallery(e2e, 1));
        // Its gallery copy is downloaded and kept on disk beside the original.
        QString firstPicture;
        QVERIFY(e2e.waitFor(
            [&] {
                for (const standin::RecordedRequest& request : e2e.requests(QStringLiteral("GET")))
                    if (request.path.startsWith(QLatin1String("/images/")) && request.path.endsWith(QLatin1String("/original.jpg")))
                        firstPicture = request.path;
                return !firstPicture.isEmpty() && pictureFiles(e2e.home()).size() >= 2;
            },
            30000, QStringLiteral("the first account's pictures on disk")));
        QVERIFY(e2e.waitFor([&] { return pixelsOf(e2e.grabScreen(), galleryArea(e2e), kFirstColour) > 500; }, 30000,
                            QStringLiteral("the first account's tile")));
        const QStringList firstFiles = pictureFiles(e2e.home());
        QVERIFY(searchGallery(e2e, kFirstSearch));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^Showed 1-1 of 1 vuzas$")).isNull());
        e2e.screenshot(QStringLiteral("first-search"));

        // ---- signed out: the login dialog; the pictures stay
        QVERIFY(signOut(e2e));
        QVERIFY(e2e.waitForNoWindow(mainWindow()));
        e2e.screenshot(QStringLiteral("signed-out"));
        for (const QString& file : firstFiles)
            QVERIFY2(QFile::exists(file), qPrintable(file));

        // ---- the second account signs in through the dialog
        QVERIFY(e2e.signInThroughDialog(EndToEnd::kMfaEmailAccount, EndToEnd::kDemoPassword));
        const QString secondToken = e2e.waitForSignIn(EndToEnd::kMfaEmailAccount);
        QVERIFY(!secondToken.isEmpty());
        QVERIFY(openMainWindow(e2e));
        // Its own, empty, list has been asked for with its token...
        QVERIFY(e2e.waitFor(
            [&] {
                for (const standin::RecordedRequest& request : e2e.requests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas")))
                    if (request.header("Authorization") == "Bearer " + secondToken.toUtf8())
                        return true;
                return false;
            },
            30000, QStringLiteral("the second account's list")));
        // ... and nothing of the first shows: no tile, no row, no search.
        e2e.screenshot(QStringLiteral("second-opened"));
        QString shown = shownTexts(e2e);
        QVERIFY2(!shown.contains(kFirstLatex) && !shown.contains(kFirstSearch) && !shown.contains(QStringLiteral("Showed")),
                 qPrintable(shown));
        QCOMPARE(pixelsOf(e2e.grabScreen(), galleryArea(e2e), kFirstColour), 0);

        // Its own capture shows alone, in the view and in the gallery; the
        // first account's search finds nothing of it.
        QVERIFY(capture(e2e, band(QSize(450, 120), kSecondColour), QPoint(300, 500), kSecondLatex));
        shown = shownTexts(e2e);
        QVERIFY2(!shown.contains(kFirstLatex), qPrintable(shown));
        QVERIFY(showGallery(e2e, 1));
        QVERIFY(e2e.waitFor([&] { return pixelsOf(e2e.grabScreen(), galleryArea(e2e), kSecondColour) > 500; }, 30000,
                            QStringLiteral("the second account's tile")));
        QCOMPARE(pixelsOf(e2e.grabScreen(), galleryArea(e2e), kFirstColour), 0);
        e2e.screenshot(QStringLiteral("second-gallery"));
        QVERIFY(searchGallery(e2e, kFirstSearch));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^No search results found\\.$")).isNull());
        QCOMPARE(pixelsOf(e2e.grabScreen(), galleryArea(e2e), kFirstColour), 0);
        e2e.screenshot(QStringLiteral("second-search"));

        // ---- the first account again: its vuza and its pictures are back,
        // the pictures from disk
        QVERIFY(signOut(e2e));
        const int before = e2e.requests().size();
        QVERIFY(e2e.signInThroughDialog(EndToEnd::kDemoEmail, EndToEnd::kDemoPassword));
        QVERIFY(!e2e.waitForSignIn(EndToEnd::kDemoEmail).isEmpty());
        QVERIFY(openMainWindow(e2e));
        QVERIFY(showGallery(e2e, 1));
        QVERIFY(e2e.waitFor([&] { return pixelsOf(e2e.grabScreen(), galleryArea(e2e), kFirstColour) > 500; }, 30000,
                            QStringLiteral("the first account's tile again")));
        QCOMPARE(pixelsOf(e2e.grabScreen(), galleryArea(e2e), kSecondColour), 0);
        e2e.screenshot(QStringLiteral("first-again"));
        shown = shownTexts(e2e);
        QVERIFY2(!shown.contains(kSecondLatex) && !shown.contains(kFirstSearch), qPrintable(shown));
        const QList<standin::RecordedRequest> since = e2e.requests().mid(before);
        for (const standin::RecordedRequest& request : since)
            QVERIFY2(request.path != firstPicture, "the first account's picture was fetched again");
        for (const QString& file : firstFiles)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(e2e.quit());
    }
};

VELQUOR_TEST_MAIN(TestSwitchAccount)
#include "tst_switchaccount.moc"
