// Handwriting and typed text, as a new vuza is made without a capture: two
// strokes drawn with the pointer on the handwriting page and scanned reach
// the service as two strokes, and the recognised result shows with its
// rows; Markdown typed on the text page and saved with Ctrl+Return reaches
// the service as text and shows in the gallery beside the drawn one.
#include "gallerytiles.h"
#include "testmain.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

constexpr int kColumns = 2;  // "VuzaListGridSize" 2
constexpr int kViewMode = 1; // "VuzaListViewMode" 1: the rendered result alone

QString exactly(const QString& text)
{
    return QStringLiteral("^%1$").arg(QRegularExpression::escape(text));
}

} // namespace

class TestHandwritingAndText : public QObject
{
    Q_OBJECT

private slots:
    void drawnThenTyped()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        e2e.setSetting(QStringLiteral("VuzaListViewMode"), kViewMode);
        e2e.setSetting(QStringLiteral("VuzaListGridSize"), kColumns);
        QVERIFY(e2e.start());
        const QString pageTitle = QStringLiteral("^%1 - %2$").arg(EndToEnd::kWindowTitle);
        QVERIFY(e2e.waitForWindow(pageTitle.arg(QStringLiteral("Vuzas Gallery"))));

        // The handwriting page from the gallery's tool bar.
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Create Dize from drawing$"),
                                           pageTitle.arg(QStringLiteral("Dize Create"))));
        const EndToEnd::Widget scan = e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Scan$"));
        QVERIFY(!scan.isNull());
        // The canvas is the page's content, where the Scan button floats at
        // the bottom: the smallest area holding the button that is more than
        // twice its width, drawn on in its upper half.
        QRect canvas;
        for (const EndToEnd::Widget& widget : e2e.widgets())
            if (widget.rect.contains(scan.rect) && widget.rect != scan.rect
                && widget.rect.width() > 2 * scan.rect.width() && widget.rect.height() > 4 * scan.rect.height()
                && (canvas.isNull() || widget.rect.width() * widget.rect.height() < canvas.width() * canvas.height()))
                canvas = widget.rect;
        QVERIFY(!canvas.isNull());
        QVERIFY(canvas.bottom() > scan.rect.bottom());
        e2e.screenshot(QStringLiteral("handwriting-page"));

        // A wide "x": two strokes, each 240 pixels across and 40 down (the
        // stand-in reads so wide a drawing as an inline formula).
        const QPoint middle(canvas.center().x(), canvas.top() + canvas.height() / 3);
        QVERIFY(e2e.drag(middle + QPoint(-120, -20), middle + QPoint(120, 20),
                         {middle + QPoint(-60, -10), middle, middle + QPoint(60, 10)}));
        QVERIFY(e2e.drag(middle + QPoint(120, -20), middle + QPoint(-120, 20),
                         {middle + QPoint(60, -10), middle, middle + QPoint(-60, 10)}));
        e2e.screenshot(QStringLiteral("drawn"));
        QVERIFY(e2e.click(scan.center()));

        const QList<standin::RecordedRequest> sent =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas/strokes"));
        QCOMPARE(sent.size(), 1);
        const QJsonObject strokes = sent.first().json().value(QStringLiteral("strokes")).toObject();
        const QJsonArray xs = strokes.value(QStringLiteral("x")).toArray();
        const QJsonArray ys = strokes.value(QStringLiteral("y")).toArray();
        QCOMPARE(xs.size(), 2);
        QCOMPARE(ys.size(), 2);
        for (int stroke = 0; stroke < 2; ++stroke) {
            const QJsonArray x = xs.at(stroke).toArray();
            const QJsonArray y = ys.at(stroke).toArray();
            QVERIFY(x.size() >= 2);
            QCOMPARE(x.size(), y.size());
            QVERIFY(qAbs(qAbs(x.last().toDouble() - x.first().toDouble()) - 240) <= 4);
            QVERIFY(qAbs(y.last().toDouble() - y.first().toDouble() - 40) <= 4);
        }

        // The result: the vuza view with the stand-in's recognition in its rows.
        QVERIFY(e2e.waitForWindow(pageTitle.arg(QStringLiteral("Dize View")), 60000));
        const QList<EndToEnd::CopyRow> rows = e2e.waitForSettledRows(2, 60000);
        QVERIFY(rows.size() >= 2);
        QByteArray listing;
        QCOMPARE(e2e.standinRequest("GET", QStringLiteral("/v1/vuzas"), QByteArray(), &listing, EndToEnd::kDemoToken),
                 200);
        const QJsonArray listed = QJsonDocument::fromJson(listing).object().value(QStringLiteral("vuzas")).toArray();
        QCOMPARE(listed.size(), 1);
        const QString latex = listed.first().toObject().value(QStringLiteral("latex")).toString();
        QVERIFY(!latex.isEmpty());
        QCOMPARE(rows.first().field.text, latex);
        e2e.screenshot(QStringLiteral("handwriting-result"));

        // The text page in Markdown: typed, then saved with Ctrl+Return.
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Create Dize from text$"),
                                           pageTitle.arg(QStringLiteral("Dize Create"))));
        QVERIFY(e2e.clickWidget(QStringLiteral("radio button"), QStringLiteral("^MARKDOWN$")));
        EndToEnd::Widget editor;
        QVERIFY(e2e.waitFor(
            [&] {
                for (const EndToEnd::Widget& widget : e2e.widgets())
                    if (widget.role == QLatin1String("text") && widget.rect.height() > 40)
                        return !(editor = widget).isNull();
                return false;
            },
            30000, QStringLiteral("the text page's editor")));
        QVERIFY(e2e.click(editor.center()));
        QVERIFY(e2e.key(QStringLiteral("ctrl+a")));
        QVERIFY(e2e.key(QStringLiteral("BackSpace")));
        const QStringList lines{QStringLiteral("# Walrus notes"), QString(), QStringLiteral("The area is $\\pi r^2$.")};
        const QString markdown = lines.join(QLatin1Char('\n'));
        for (int line = 0; line < lines.size(); ++line) {
            if (line > 0)
                QVERIFY(e2e.key(QStringLiteral("Return")));
            if (!lines.at(line).isEmpty())
                QVERIFY(e2e.type(lines.at(line)));
        }
        QVERIFY(!e2e.waitForWidget(QStringLiteral("text"), exactly(markdown)).isNull());
        e2e.screenshot(QStringLiteral("text-page"));
        QVERIFY(e2e.key(QStringLiteral("ctrl+Return")));
        const QList<standin::RecordedRequest> texts =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas/text"));
        QCOMPARE(texts.size(), 1);
        const QJsonObject body = texts.first().json();
        QCOMPARE(body.value(QStringLiteral("text")).toString(), markdown);
        QCOMPARE(body.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("input_type")).toString(),
                 QStringLiteral("text_markdown"));

        // The new vuza opens; the gallery shows it beside the drawn one.
        QVERIFY(e2e.waitForWindow(pageTitle.arg(QStringLiteral("Dize View")), 60000));
        const QList<EndToEnd::CopyRow> typedRows = e2e.waitForSettledRows(1, 60000);
        QVERIFY(!typedRows.isEmpty());
        QVERIFY(typedRows.first().field.text.contains(QStringLiteral("Walrus notes")));
        e2e.screenshot(QStringLiteral("text-result"));
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Vuzas Gallery$"),
                                           pageTitle.arg(QStringLiteral("Vuzas Gallery"))));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^2 Vuzas$")).isNull());
        GalleryTiles tiles(e2e, kColumns, kViewMode);
        GalleryTiles::View at;
        const QRgb rendered = GalleryTiles::kStandinRendering;
        QVERIFY(tiles.waitForColors(&at, 0, {rendered, rendered, GalleryTiles::kBackground},
                                      QStringLiteral("both tiles")));
        e2e.screenshot(QStringLiteral("gallery"));

        // The typed one is found by a word of its text.
        QVERIFY(e2e.clickWidget(QStringLiteral("text"), QStringLiteral("^Search your Vuzas\\.\\.\\.$")));
        QVERIFY(e2e.type(QStringLiteral("walrus")));
        const QList<standin::RecordedRequest> searches =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/search/vuzas"));
        QVERIFY(!searches.isEmpty());
        QVERIFY(tiles.waitForColors(&at, 0, {rendered, GalleryTiles::kBackground}, QStringLiteral("the typed one")));
    }
};

VELQUOR_TEST_MAIN(TestHandwritingAndText)
#include "tst_handwritingandtext.moc"
