// The gallery of a user with thirty vuzas: the tiles in order, newest first;
// the wheel scrolls to the oldest and the next older page is asked for; a
// typed search finds exactly the matching vuza, whose LaTeX edited on the
// edit page reaches the service as a PATCH and changes its tile; deleted
// tiles go, one deleted while the service was out of reach as well, and
// neither comes back after a restart. The window is placed by the remembered
// geometry ("LastWinSize"), and its size after a drag of its frame is the
// size of the next start. Where the tiles are and which vuza each shows:
// gallerytiles.h.
#include "gallerytiles.h"
#include "testmain.h"

#include <QColor>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kVuzas = 30;
constexpr int kColumns = 2;  // "VuzaListGridSize" 2
constexpr int kViewMode = 1; // "VuzaListViewMode" 1: the rendered result alone
constexpr int kFound = 7;    // the vuza the search finds
const QRect kPlaced(400, 110, 1000, 820); // "LastWinSize" of the first start
const QString kFoundWord = QStringLiteral("walrus");

// The found vuza's LaTeX holds a word of its own, which an edit that adds
// to it keeps.
QString latexOf(int vuza)
{
    return vuza == kFound ? QStringLiteral("\\text{%1} x_{%2}").arg(kFoundWord).arg(vuza)
                          : QStringLiteral("x_{%1}").arg(vuza);
}
const QString kEditedLatex = latexOf(kFound) + QStringLiteral("^{2}");

// Each vuza's rendered picture, of one colour.
QRgb colorOf(int vuza)
{
    return QColor::fromHsv((vuza * 12) % 360, 200, 230).rgb();
}

// The colours of the tiles from a place on: the vuzas not gone, newest
// first; the edited one rendered again by the stand-in.
QList<QRgb> tiles(const QList<int>& gone, int from = 0, bool edited = true)
{
    QList<QRgb> colors;
    for (int vuza = 0; vuza < kVuzas; ++vuza)
        if (!gone.contains(vuza))
            colors << (edited && vuza == kFound ? GalleryTiles::kStandinRendering : colorOf(vuza));
    return colors.mid(from);
}

} // namespace

class TestGallery : public QObject
{
    Q_OBJECT

    QStringList ids; // by vuza, newest first

    // A button of the vuza view's row that shows this text (0: copy, 1: edit,
    // 2: search), once two reads in a row find them in the same places.
    static EndToEnd::Widget rowButton(EndToEnd& e2e, const QString& text, int index)
    {
        QList<QRect> before;
        EndToEnd::Widget found;
        e2e.waitFor(
            [&] {
                const QList<EndToEnd::Widget> all = e2e.widgets();
                QList<EndToEnd::Widget> buttons;
                QList<QRect> places;
                for (const EndToEnd::Widget& field : all) {
                    if (field.role != QLatin1String("text") || field.text != text)
                        continue;
                    places << field.rect;
                    for (const EndToEnd::Widget& button : all)
                        if (button.role == QLatin1String("push button") && button.rect.left() > field.rect.right()
                            && button.rect.center().y() > field.rect.top()
                            && button.rect.center().y() < field.rect.bottom())
                            buttons << button;
                    break;
                }
                std::sort(buttons.begin(), buttons.end(), [](const EndToEnd::Widget& a, const EndToEnd::Widget& b) {
                    return a.rect.left() < b.rect.left();
                });
                for (const EndToEnd::Widget& button : buttons)
                    places << button.rect;
                const bool settled = buttons.size() > index && places == before;
                before = places;
                if (settled)
                    found = buttons.at(index);
                return settled;
            },
            60000, QStringLiteral("the row of ") + text);
        return found;
    }

    // The stand-in drops every connection of the program's requests.
    static bool makeUnreachable(EndToEnd& e2e)
    {
        for (const QString& path : {QStringLiteral("/v1/{a}"), QStringLiteral("/v1/{a}/{b}"),
                                    QStringLiteral("/v1/{a}/{b}/{c}"), QStringLiteral("/images/{a}/{b}")})
            if (!e2e.setStandinFault({{"method", "*"}, {"path", path}, {"drop", true}}))
                return false;
        return true;
    }

    // The vuzas the stand-in lists for the demo account.
    static QStringList listed(EndToEnd& e2e)
    {
        QByteArray body;
        e2e.standinRequest("GET", QStringLiteral("/v1/vuzas"), QByteArray(), &body, EndToEnd::kDemoToken);
        QStringList found;
        for (const QJsonValue& vuza : QJsonDocument::fromJson(body).object().value("vuzas").toArray())
            if (!vuza.toObject().value("deleted").toBool())
                found << vuza.toObject().value("id").toString();
        return found;
    }

private slots:
    void galleryOfThirtyVuzas()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int vuza = 0; vuza < kVuzas; ++vuza) {
            const QString latex = latexOf(vuza);
            const QString text = QStringLiteral("\\(%1\\)").arg(latex);
            const QJsonObject added = e2e.addStandinVuza(
                {{"latex", latex},
                 {"text", text},
                 {"confidence", 0.9},
                 {"created_at", QDateTime::fromSecsSinceEpoch(now - (vuza + 1) * 3600, Qt::UTC).toString(Qt::ISODate)},
                 {"rendered_color", QColor(colorOf(vuza)).name()}});
            QVERIFY(!added.isEmpty());
            ids << added.value("id").toString();
        }
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        e2e.setSetting(QStringLiteral("VuzaListViewMode"), kViewMode);
        e2e.setSetting(QStringLiteral("VuzaListGridSize"), kColumns);
        e2e.setSetting(QStringLiteral("LastWinSize"), kPlaced);

        // Without a tray the main window opens on the gallery.
        QVERIFY(e2e.start());
        const QString mainWindow = QStringLiteral("^") + EndToEnd::kMainWindowTitle;
        const qulonglong window = e2e.waitForWindow(mainWindow);
        QVERIFY(window);
        QVERIFY(e2e.waitFor([&] { return e2e.windowGeometry(window) == kPlaced; }, 20000,
                            QStringLiteral("the window where it was left")));
        GalleryTiles gallery(e2e, kColumns, kViewMode);
        GalleryTiles::View at;
        QVERIFY(gallery.waitForColors(&at, 0, tiles({}, 0, false), QStringLiteral("the tiles newest first")));
        QVERIFY(at.scrollMaximum > 0);
        e2e.screenshot(QStringLiteral("tiles"));

        // The wheel scrolls down to the oldest tiles; at the end the next
        // older page is asked for.
        QVERIFY(!e2e.requests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas")).isEmpty());
        for (int turn = 0; turn < 10 && at.scroll < at.scrollMaximum; ++turn) {
            QVERIFY(e2e.wheel(at.view.center(), 15));
            at = gallery.read();
        }
        QCOMPARE(at.scroll, at.scrollMaximum);
        QVERIFY(!at.shows(0));
        QVERIFY(at.shows(kVuzas - 1));
        QVERIFY(gallery.waitForColors(&at, kVuzas - 4, tiles({}, kVuzas - 4, false), QStringLiteral("the oldest tiles")));
        e2e.screenshot(QStringLiteral("scrolled"));
        QVERIFY(e2e.waitFor(
            [&] {
                for (const standin::RecordedRequest& request :
                     e2e.requests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas")))
                    if (request.query().hasQueryItem(QStringLiteral("modified_before")))
                        return true;
                return false;
            },
            30000, QStringLiteral("the older page asked for")));

        // A search typed in its field: exactly the one vuza.
        QVERIFY(e2e.clickWidget(QStringLiteral("text"), QStringLiteral("^Search your Vuzas\\.\\.\\.$")));
        QVERIFY(e2e.type(kFoundWord));
        const QList<standin::RecordedRequest> searches =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/search/vuzas"));
        QVERIFY(!searches.isEmpty());
        QCOMPARE(searches.last().json().value("query").toString(), kFoundWord);
        const QRgb none = GalleryTiles::kBackground;
        QVERIFY(gallery.waitForColors(&at, 0, {colorOf(kFound), none, none, none}, QStringLiteral("the one hit")));
        e2e.screenshot(QStringLiteral("search"));

        // Its LaTeX edited on the edit page: a PATCH, and the tile shows the
        // new rendering.
        QVERIFY(e2e.click(at.picture(0)));
        const QString titled = QStringLiteral("^%1 - %2$").arg(EndToEnd::kWindowTitle);
        QVERIFY(e2e.waitForWindow(titled.arg(QStringLiteral("Dize View")), 60000));
        // The view may still take the result's size: the edit button is
        // clicked where it is once more until the edit page shows.
        bool editing = false;
        for (int attempt = 0; attempt < 3 && !editing; ++attempt) {
            const EndToEnd::Widget edit = rowButton(e2e, latexOf(kFound), 1);
            QVERIFY(!edit.isNull());
            QVERIFY(e2e.click(edit.center()));
            editing = e2e.waitForWindow(titled.arg(QStringLiteral("Dize Edit")), 15000) != 0;
        }
        QVERIFY(editing);
        auto exactly = [](const QString& text) { return QStringLiteral("^%1$").arg(QRegularExpression::escape(text)); };
        const EndToEnd::Widget editor = e2e.waitForWidget(QStringLiteral("text"), exactly(latexOf(kFound)));
        QVERIFY(!editor.isNull());
        QVERIFY(e2e.click(editor.center()));
        QVERIFY(e2e.key(QStringLiteral("ctrl+End")));
        QVERIFY(e2e.type(QStringLiteral("^{2}")));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("text"), exactly(kEditedLatex)).isNull());
        e2e.screenshot(QStringLiteral("edit-page"));
        QVERIFY(e2e.key(QStringLiteral("ctrl+Return")));
        const QString foundPath = QStringLiteral("/v1/vuzas/") + ids.at(kFound);
        const QList<standin::RecordedRequest> patches = e2e.waitForRequests(QStringLiteral("PATCH"), foundPath);
        QVERIFY(!patches.isEmpty());
        QCOMPARE(patches.first().json().value("latex").toString(), kEditedLatex);
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Vuzas Gallery$"),
                                           titled.arg(QStringLiteral("Vuzas Gallery"))));
        QVERIFY(gallery.waitForColors(&at, 0, {GalleryTiles::kStandinRendering, none}, QStringLiteral("the changed tile")));
        e2e.screenshot(QStringLiteral("search-changed"));

        // The search cleared: the history again, with the change.
        QVERIFY(e2e.clickWidget(QStringLiteral("text"), QStringLiteral("^Search your Vuzas\\.\\.\\.$")));
        QVERIFY(e2e.key(QStringLiteral("ctrl+a")));
        QVERIFY(e2e.key(QStringLiteral("BackSpace")));
        QVERIFY(gallery.waitForColors(&at, 0, tiles({}), QStringLiteral("the history with the change")));
        QCOMPARE(at.scroll, 0.0);

        // A tile deleted: a DELETE, and the tiles after it move up.
        QList<int> gone{2};
        QVERIFY(gallery.deleteTile(at, 2));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas/") + ids.at(2)).isEmpty());
        QVERIFY(gallery.waitForColors(&at, 0, tiles(gone), QStringLiteral("the tiles without the deleted one")));

        // Another deleted while the service is out of reach: the tile goes
        // all the same. The gallery's sync fails first, and the note it
        // shows above the tiles moves them down: the tile is aimed at where
        // it is once the note shows.
        QVERIFY(makeUnreachable(e2e));
        const EndToEnd::Widget note = e2e.waitForWidget(
            QStringLiteral("label"), QStringLiteral("^Your Vuzas could not be brought up to date"), 60000);
        QVERIFY(!note.isNull());
        QVERIFY(e2e.waitFor([&] { return gallery.read().view.top() >= note.rect.bottom(); }, 20000,
                            QStringLiteral("the tiles below the note")));
        QVERIFY(gallery.waitForColors(&at, 0, tiles(gone), QStringLiteral("the tiles below the note")));
        gone << 0;
        QVERIFY(gallery.deleteTile(at, 0));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas/") + ids.at(0)).isEmpty());
        QVERIFY(gallery.waitForColors(&at, 0, tiles(gone), QStringLiteral("the tiles without the unreachable one")));
        e2e.screenshot(QStringLiteral("deleted"));

        // The window made smaller by a drag of its frame's corner.
        const QRect before = e2e.windowGeometry(window);
        QVERIFY(e2e.drag(before.bottomRight() + QPoint(1, 1), before.bottomRight() + QPoint(-159, -89)));
        QRect resized;
        QVERIFY(e2e.waitFor(
            [&] {
                resized = e2e.windowGeometry(window);
                return resized.size() == before.size() - QSize(160, 90)
                       && e2e.setting(QStringLiteral("LastWinSize")).toRect() == resized;
            },
            20000, QStringLiteral("the new size remembered")));

        // After a restart with the service in reach again: the window as it
        // was left, neither deleted vuza, and the delayed DELETE delivered.
        QVERIFY(e2e.quit());
        QVERIFY(e2e.clearStandinFaults());
        QVERIFY(listed(e2e).contains(ids.at(0))); // nothing reached the service
        const int deletesBefore =
            e2e.requests(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas/") + ids.at(0)).size();
        QVERIFY(e2e.start());
        const qulonglong again = e2e.waitForWindow(mainWindow);
        QVERIFY(again);
        QVERIFY(e2e.waitFor([&] { return e2e.windowGeometry(again) == resized; }, 20000,
                            QStringLiteral("the window as it was left")));
        GalleryTiles restarted(e2e, kColumns, kViewMode);
        QVERIFY(restarted.waitForColors(&at, 0, tiles(gone), QStringLiteral("the tiles after the restart")));
        QVERIFY(e2e.waitFor(
            [&] {
                return e2e.requests(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas/") + ids.at(0)).size()
                           > deletesBefore
                       && !listed(e2e).contains(ids.at(0));
            },
            40000, QStringLiteral("the delayed DELETE")));
        QVERIFY(!listed(e2e).contains(ids.at(2)));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^28 Vuzas$")).isNull());
        QVERIFY(restarted.waitForColors(&at, 0, tiles(gone), QStringLiteral("the tiles after the delayed DELETE")));
        e2e.screenshot(QStringLiteral("restarted"));
    }
};

VELQUOR_TEST_MAIN(TestGallery)
#include "tst_gallery.moc"
