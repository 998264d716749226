// The editor-page bridge against a small fake page that records its calls.
#include "testmain.h"

#include "fakeeditorpage.h"
#include "pagescript.h"
#include "timerwait.h"

#include "renderreply.h"
#include "settingskeys.h"
#include "viewedgecover.h"
#include "webviewwrapper.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <optional>


namespace {

// The first device pixel of the window's picture in `area` that is not
// white, or none.
std::optional<QPoint> firstNotWhite(const QImage& picture, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((picture.pixel(x, y) & 0xffffff) != 0xffffff)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace

// At a fractional scale (set by the parent through QT_SCALE_FACTOR), where
// a view's size in device pixels rounds down, the view's software drawing
// leaves the last row and column of its picture unwritten: they show old
// memory (black, or coloured dashes). The bridge covers them in the page's
// background. A white page in a white window: every device pixel along the
// view's bottom and right edges must be white.
VELQUOR_CHILD_CASE(edgesAtAFractionalScale)
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* view = new QWebEngineView(&window);
    const QRect place(10, 10, 389, 201);
    view->setGeometry(place);
    WebViewWrapper bridge(view, kFakePage, 0);
    window.resize(420, 230);
    window.show();
    CHILD_VERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy loaded(&bridge, &WebViewWrapper::loadFinished);
    CHILD_VERIFY(bridge.isLoaded() || loaded.wait(15000));
    const qreal ratio = view->devicePixelRatioF();
    // 389 x 201 is 405.2 x 209.4 device pixels at 1.042: both round down.
    CHILD_VERIFY(ViewEdgeCover::leavesLastLineUnwritten(place.width(), ratio));
    CHILD_VERIFY(ViewEdgeCover::leavesLastLineUnwritten(place.height(), ratio));
    const auto device = [ratio](qreal logical) { return int(std::floor(logical * ratio)); };
    const int right = device(place.right() + 1);
    const int bottom = device(place.bottom() + 1);
    const QRect bottomEdge(QPoint(device(place.left()) + 2, bottom - 3), QPoint(right + 1, bottom + 1));
    const QRect rightEdge(QPoint(right - 3, device(place.top()) + 2), QPoint(right + 1, bottom + 1));
    const QPoint middle(device(place.center().x()), device(place.center().y() + 50));
    // Once the page is drawn (the middle of the view white on screen), its
    // edges are white too.
    std::optional<QPoint> stray;
    const bool white = QTest::qWaitFor(
        [&] {
            const QImage picture = window.screen()->grabWindow(window.winId()).toImage();
            if (picture.pixel(middle) != qRgb(255, 255, 255))
                return false;
            stray = firstNotWhite(picture, bottomEdge);
            if (!stray)
                stray = firstNotWhite(picture, rightEdge);
            return !stray;
        },
        15000);
    if (stray)
        fprintf(stderr, "not white at %d,%d\n", stray->x(), stray->y());
    CHILD_VERIFY(white);
    return 0;
}

class TestWebViewWrapper : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        settings::kShowMathmlWord.setValue(false);
        settings::kShowMathml.setValue(true);
        settings::kShowAsciiMath.setValue(false);
        settings::kShowTSV.setValue(true);
        settings::kShowCSV.setValue(false);
    }

    void constructionMarksTheWebEngineStarted()
    {
        settings::kWebEngineInitPending.setValue(true);
        settings::kWebEngineCrashCount.setValue(2);
        Fixture f;
        QCOMPARE(settings::kWebEngineInitPending.value(), false);
        QCOMPARE(settings::kWebEngineCrashCount.value(), 0);
    }

    // A view that is not on screen asks for no page until it first shows;
    // then it renders what was asked meanwhile, as a view loaded at once.
    void pageLoadsWhenTheViewFirstShows()
    {
        QWebEngineView view;
        view.resize(400, 300);
        WebViewWrapper bridge(&view, kFakePage, WebViewWrapper::LoadWhenShown);
        QSignalSpy loaded(&bridge, &WebViewWrapper::loadFinished);
        QSignalSpy applied(&bridge, &WebViewWrapper::resultApplied);
        bridge.setReadyTimeout(50);
        bridge.setText(QStringLiteral("asked while hidden"), false, false, false);
        // The empty page a view holds meanwhile is not taken for the editor's.
        view.page()->setHtml(QStringLiteral("<p>empty</p>"));
        QSignalSpy blank(view.page(), &QWebEnginePage::loadFinished);
        QVERIFY(blank.wait(15000));
        QVERIFY(timerOfLengthFired(50));
        QVERIFY(!bridge.isLoaded());
        QVERIFY(!bridge.isLoadStarted());
        view.show();
        QVERIFY(bridge.isLoadStarted());
        QVERIFY(loaded.wait(15000));
        QTRY_COMPARE(applied.count(), 1);
        const QVariantList rendered = calls(&view, QStringLiteral("setText"));
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("asked while hidden"));

        // A view already on screen loads at once.
        QWebEngineView onScreen;
        onScreen.show();
        WebViewWrapper shown(&onScreen, kFakePage, WebViewWrapper::LoadWhenShown);
        QVERIFY(shown.isLoadStarted());
    }

    void rendersBeforeLoadKeepOnlyTheLast()
    {
        Fixture f;
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("first"), false, false, false);
        f.bridge->setText(QStringLiteral("second"), false, false, false);
        f.bridge->setText(QStringLiteral("third"), false, false, false);
        QVERIFY(!f.bridge->isLoaded());
        QVERIFY(f.waitLoaded());
        QTRY_COMPARE(applied.count(), 1);
        const QVariantList rendered = calls(f.view.get(), QStringLiteral("setText"));
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("third"));
        // No render is on its way to the page: no answer can follow, and a
        // round trip to the page finds no other render there.
        QVERIFY(!f.bridge->isBusy());
        QCOMPARE(calls(f.view.get(), QStringLiteral("setText")).size(), 1);
        QCOMPARE(applied.count(), 1);
    }

    void renderWhileBusyReplacesTheQueuedOne()
    {
        Fixture f;
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("a"), false, false, false);
        QVERIFY(f.bridge->isBusy());
        f.bridge->setText(QStringLiteral("b"), false, false, false);
        f.bridge->setLatex(QStringLiteral("c"), false);
        QTRY_COMPARE(applied.count(), 2);
        QTRY_VERIFY(!f.bridge->isBusy());
        const QVariantList rendered = calls(f.view.get(), QStringLiteral("setText"));
        QCOMPARE(rendered.size(), 2);
        QCOMPARE(rendered.at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("a"));
        QCOMPARE(rendered.at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("\\[c\\]"));
    }

    void replyShapes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("warning");

        QTest::newRow("fractional size, invalid latex")
            << "[true, {width: 300.7, height: 120}]" << false << QSize(300, 120) << "Invalid latex";
        QTest::newRow("plain") << "[false, {width: 80, height: 20}]" << false << QSize(80, 20) << "";
        QTest::newRow("zero size") << "[false, {width: 0, height: 0}]" << false << QSize(0, 0) << "";
        QTest::newRow("text width") << "[false, {width: '300', height: 120}]" << true << QSize(0, 0)
                                    << "Invalid size of result, map: ";
        QTest::newRow("missing width") << "[false, {height: 120}]" << true << QSize(0, 0)
                                       << "No height or width in result, map: ";
        QTest::newRow("three items") << "[false, {width: 1, height: 1}, 3]" << true << QSize(0, 0)
                                     << "Invalid result type: ";
        QTest::newRow("number first") << "[1, {width: 1, height: 1}]" << true << QSize(0, 0)
                                      << "Invalid result type: ";
        // A JavaScript null arrives as an invalid variant: handled like a script that threw.
        QTest::newRow("null") << "'null'" << true << QSize(0, 0) << "";
        QTest::newRow("script throws") << "'throw'" << true << QSize(0, 0) << "";
    }

    void replyShapes()
    {
        QFETCH(QString, reply);
        QFETCH(bool, failed);
        QFETCH(QSize, size);
        QFETCH(QString, warning);

        Fixture f;
        QVERIFY(f.waitLoaded());
        evaluate(f.view.get(), QStringLiteral("window.nextReply = %1; true").arg(reply));
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QVERIFY(applied.wait(10000));
        const ContentInfo info = applied.at(0).at(0).value<ContentInfo>();
        QCOMPARE(info.failed, failed);
        QCOMPARE(info.size, size);
        QVERIFY(!f.bridge->isBusy());
    }

    void readingRepliesOfEveryNumberType_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("drawnHeight");

        const auto pair = [](const QVariant& width, const QVariant& height, const QVariant& drawn = QVariant()) {
            QVariantMap size{{"width", width}, {"height", height}};
            if (drawn.isValid())
                size.insert(QStringLiteral("drawnHeight"), drawn);
            return QVariant(QVariantList{false, size});
        };
        QTest::newRow("integers") << pair(12, 34) << false << QSize(12, 34) << 0;
        QTest::newRow("doubles truncate") << pair(12.9, 34.99) << false << QSize(12, 34) << 0;
        QTest::newRow("long long") << pair(qlonglong(7), qlonglong(8)) << false << QSize(7, 8) << 0;
        QTest::newRow("boolean height") << pair(1, true) << true << QSize(0, 0) << 0;
        QTest::newRow("invalid") << QVariant() << true << QSize(0, 0) << 0;
        QTest::newRow("map only") << QVariant(QVariantMap{{"width", 1}, {"height", 1}}) << true << QSize(0, 0) << 0;
        // How far down anything is drawn counts only short of the height.
        QTest::newRow("drawn short of the height") << pair(12, 34, 20.5) << false << QSize(12, 34) << 20;
        QTest::newRow("drawn to the height") << pair(12, 34, 34) << false << QSize(12, 34) << 0;
        QTest::newRow("drawn beyond the height") << pair(12, 34, 40) << false << QSize(12, 34) << 0;
        QTest::newRow("drawn nowhere") << pair(12, 34, 0) << false << QSize(12, 34) << 0;
        QTest::newRow("drawn as text") << pair(12, 34, QStringLiteral("20")) << false << QSize(12, 34) << 0;
    }

    void readingRepliesOfEveryNumberType()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, failed);
        QFETCH(QSize, size);
        QFETCH(int, drawnHeight);
        const RenderReply read = RenderReply::read(reply);
        QCOMPARE(read.info.failed, failed);
        QCOMPARE(read.info.size, size);
        QCOMPARE(read.info.drawnHeight, drawnHeight);
        QCOMPARE(read.warning.isEmpty(), !failed);
    }

    void textReachesThePageExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and backslashes") << QStringLiteral("a \\ b \" c ' d \\\" \\n");
        QTest::newRow("line ends") << QStringLiteral("one\ntwo\r\nthree\rfour");
        QTest::newRow("placeholders") << QStringLiteral("%1 %2 %5 %%1 \\[%1\\]");
        QTest::newRow("separators") << QString::fromUtf8("a\u2028b\u2029c");
        QTest::newRow("controls") << (QStringLiteral("tab\there") + QChar(1) + QChar(0x1f) + QChar(0x7f) + QChar(0));
        QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xF0\x9D\x9B\xBC \xF0\x9F\x98\x80");
        QTest::newRow("lone surrogates") << (QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00));
        QTest::newRow("script end") << QStringLiteral("</script><b>bold</b>");
    }

    void textReachesThePageExactly()
    {
        QFETCH(QString, text);
        Fixture f;
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(text, false, false, false);
        QVERIFY(applied.wait(10000));
        QVERIFY(!applied.at(0).at(0).value<ContentInfo>().failed);
        QVariantList expected;
        for (const QChar c : text)
            expected << double(c.unicode());
        const QVariantList received = evaluate(f.view.get(), QStringLiteral("window.lastCodes")).toList();
        QCOMPARE(received.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(received.at(i).toDouble(), expected.at(i).toDouble());
    }

    void deferredResultWaitsAndStaysBusy()
    {
        Fixture f(WebViewWrapper::DeferResult);
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QElapsedTimer clock;
        clock.start();
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        // Busy from the call until the result is applied, through the page's
        // answer and the wait after it, however long either takes.
        bool idleBeforeTheResult = !f.bridge->isBusy();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (applied.isEmpty() && !f.bridge->isBusy())
                idleBeforeTheResult = true;
        });
        probe.start(5);
        QVERIFY(applied.wait(10000));
        probe.stop();
        QVERIFY(!idleBeforeTheResult);
        QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(calls(f.view.get(), QStringLiteral("setText")).size(), 1);
        QVERIFY(!f.bridge->isBusy());
    }

    // An answer held until the chemistry module was ready (the first
    // structure of a run) is applied no sooner than 200 ms after the page
    // gave it, as every deferred answer, but a hold that lasted that long
    // already is not followed by another wait: it is applied as its formats
    // come, nothing told ahead of it. A shorter hold waits the rest.
    void heldAnswerWaitsOnlyWhatIsLeft_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("toldAhead");
        QTest::newRow("held longer than the wait") << 400 << false;
        QTest::newRow("ready at once") << 0 << true;
    }

    void heldAnswerWaitsOnlyWhatIsLeft()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, toldAhead);
        Fixture f(WebViewWrapper::DeferResult);
        QVERIFY(f.waitLoaded());
        evaluate(f.view.get(),
                 QStringLiteral("window.nextReply = [false, {width: 120, height: 40, chemistryPending: true}]; true"));
        QSignalSpy known(f.bridge.get(), &WebViewWrapper::resultKnown);
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QElapsedTimer clock;
        clock.start();
        f.bridge->setText(QStringLiteral("```smiles\nCCO\n```"), false, false, false);
        // The page has answered once a script sent after it has run; the
        // module is read meanwhile.
        evaluate(f.view.get(), QStringLiteral("true"));
        QTest::qWait(holdMs);
        QVERIFY(applied.isEmpty());
        evaluate(f.view.get(), QStringLiteral("document.title = 'velquor-editor-chemistry-ready'; true"));
        QVERIFY(applied.wait(10000));
        QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(applied.constFirst().constFirst().value<ContentInfo>().size, QSize(120, 40));
        QCOMPARE(!known.isEmpty(), toldAhead);
        QVERIFY(!f.bridge->isBusy());
    }

    // With DrawingsLater, the answer to a render whose structures wait for
    // the chemistry module is applied at once, as any other, and its
    // formats are given again once the page has drawn them.
    void drawingsLaterAnswersAtOnce()
    {
        Fixture f(WebViewWrapper::DeferResult | WebViewWrapper::DrawingsLater);
        QVERIFY(f.waitLoaded());
        evaluate(
            f.view.get(),
            QStringLiteral("window.nextReply = [false, {width: 120, height: 40, chemistryPending: true}];"
                           " window.formats = '{\"formats\":[{\"type\":\"smiles\",\"value\":\"CCO\"}],"
                           " \"chemistryPending\":true}'; true"));
        QSignalSpy formats(f.bridge.get(), &WebViewWrapper::getNonLatexFormats);
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy drawn(f.bridge.get(), &WebViewWrapper::structuresDrawn);
        f.bridge->setText(QStringLiteral("```smiles\nCCO\n```"), false, false, false);
        QVERIFY(applied.wait(10000));
        QCOMPARE(applied.constFirst().constFirst().value<ContentInfo>().size, QSize(120, 40));
        QCOMPARE(formats.count(), 1);
        QVERIFY(formats.constFirst()
                    .constFirst()
                    .toJsonObject()
                    .value(QStringLiteral("chemistryPending"))
                    .toBool());
        QVERIFY(!f.bridge->isBusy());
        QVERIFY(drawn.isEmpty());

        evaluate(f.view.get(),
                 QStringLiteral("window.formats = '{\"formats\":[{\"type\":\"smiles\",\"value\":\"CCO\"},"
                                " {\"type\":\"mol\",\"value\":\"M  END\"}]}';"
                                " document.title = 'velquor-editor-chemistry-ready'; true"));
        QVERIFY(drawn.wait(10000));
        const QJsonArray given =
            drawn.constFirst().constFirst().toJsonObject().value(QStringLiteral("formats")).toArray();
        QCOMPARE(given.size(), 2);
        QCOMPARE(given.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("mol"));
        QCOMPARE(applied.count(), 1);
    }

    // While the page renders something, asking for the very same render
    // again changes nothing on the page: it runs once and answers once. Once
    // anything else reached the page meanwhile, or the request differs, it
    // runs again.
    void sameRenderWhileBusyRunsOnce_data()
    {
        QTest::addColumn<QStringList>("steps"); // x, y: renders; X: x measured; font, colours: page changes
        QTest::addColumn<QStringList>("rendered");

        QTest::newRow("the same again") << QStringList{"x", "x"} << QStringList{"x"};
        QTest::newRow("another waiting, then the same") << QStringList{"x", "y", "x"} << QStringList{"x"};
        QTest::newRow("the same, then another") << QStringList{"x", "x", "y"} << QStringList{"x", "y"};
        QTest::newRow("measured the second time") << QStringList{"x", "X"} << QStringList{"x", "x"};
        QTest::newRow("font size between") << QStringList{"x", "font", "x"} << QStringList{"x", "x"};
        QTest::newRow("colours between") << QStringList{"x", "colours", "x"} << QStringList{"x", "x"};
    }

    void sameRenderWhileBusyRunsOnce()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rendered);
        Fixture f(WebViewWrapper::DeferResult);
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        for (const QString& step : steps) {
            if (step == QLatin1String("font"))
                f.bridge->setFontSize(20);
            else if (step == QLatin1String("colours"))
                f.bridge->setColors(Qt::black, Qt::white);
            else
                f.bridge->setLatex(step.toLower(), step == QLatin1String("X"));
            QVERIFY(f.bridge->isBusy());
        }
        // Idle only once nothing waits any more.
        QTRY_VERIFY_WITH_TIMEOUT(!applied.isEmpty() && !f.bridge->isBusy(), 15000);
        QStringList texts;
        for (const QVariant& call : calls(f.view.get(), QStringLiteral("setText")))
            texts << call.toMap().value(QStringLiteral("text")).toString().mid(2, 1);
        QCOMPARE(texts, rendered);
        QCOMPARE(applied.count(), rendered.size());
    }

    void maxHeightComesAfterTheCall_data()
    {
        QTest::addColumn<bool>("maxHeight");
        QTest::newRow("with") << true;
        QTest::newRow("without") << false;
    }

    void maxHeightComesAfterTheCall()
    {
        QFETCH(bool, maxHeight);
        Fixture f;
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), false, true, maxHeight);
        QVERIFY(applied.wait(10000));
        QCOMPARE(applied.at(0).at(0).value<ContentInfo>().size, QSize(120, 40));
        QStringList order;
        for (const QVariant& call : calls(f.view.get()))
            order << call.toMap().value(QStringLiteral("fn")).toString();
        QStringList expected{QStringLiteral("turnOffMaxHeight"), QStringLiteral("setText")};
        if (maxHeight)
            expected << QStringLiteral("turnOnMaxHeight");
        QCOMPARE(order, expected);
        QCOMPARE(calls(f.view.get()).at(1).toMap().value(QStringLiteral("alignment")).toString(), QStringLiteral("center"));
    }

    void scriptsCarryTheOptions()
    {
        Fixture f(WebViewWrapper::CopyButton);
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setLatex(QStringLiteral("x^2"), false);
        QVERIFY(applied.wait(10000));
        f.bridge->setPlainText(QStringLiteral("plain"), QStringLiteral("center"));
        QVERIFY(applied.wait(10000));

        const QVariantList rendered = calls(f.view.get(), QStringLiteral("setText"));
        QCOMPARE(rendered.size(), 2);
        const QVariantMap latex = rendered.at(0).toMap();
        QCOMPARE(latex.value(QStringLiteral("text")).toString(), QStringLiteral("\\[x^2\\]"));
        QCOMPARE(latex.value(QStringLiteral("alignment")).toString(), QStringLiteral("center"));
        const QVariantMap options = latex.value(QStringLiteral("options")).toMap();
        const QVariantMap expected{{"include_mathml_word", false}, {"include_mathml", true}, {"include_asciimath", false},
                                   {"include_latex", false},       {"include_svg", true},    {"include_table_html", true},
                                   {"include_tsv", true},          {"include_csv", false},   {"include_smiles", true}};
        QCOMPARE(options, expected);
        QCOMPARE(latex.value(QStringLiteral("copy")).toMap().value(QStringLiteral("copyButtonEnabled")).toBool(), true);

        const QVariantMap plain = rendered.at(1).toMap();
        QCOMPARE(plain.value(QStringLiteral("argc")).toInt(), 2);
        QCOMPARE(plain.value(QStringLiteral("alignment")).toString(), QStringLiteral("center"));
    }

    // The warm-up renders its texts one by one and leaves the page empty; a
    // result asked for meanwhile comes right after the warm-up's render on
    // its way, which ends the warm-up.
    void warmUpGivesWayToAResult_data()
    {
        QTest::addColumn<bool>("resultAsked");
        QTest::addColumn<QStringList>("rendered");
        QTest::newRow("alone") << false << QStringList{"a", "b", "c", ""};
        QTest::newRow("result asked meanwhile") << true << QStringList{"a", "x"};
    }

    void warmUpGivesWayToAResult()
    {
        QFETCH(bool, resultAsked);
        QFETCH(QStringList, rendered);
        Fixture f;
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QVERIFY(f.bridge->prepare({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        if (resultAsked) {
            f.bridge->setText(QStringLiteral("x"), false, false, false);
            QVERIFY(applied.wait(10000));
        }
        const auto renders = [&f] { return calls(f.view.get(), QStringLiteral("setText")).size(); };
        QTRY_COMPARE(renders(), rendered.size());
        // Nothing was on its way behind them.
        evaluate(f.view.get(), QStringLiteral("true"));
        QStringList texts;
        for (const QVariant& call : calls(f.view.get(), QStringLiteral("setText")))
            texts << call.toMap().value(QStringLiteral("text")).toString();
        QCOMPARE(texts, rendered);
        QCOMPARE(applied.size(), resultAsked ? 1 : 0);
        QVERIFY(!f.bridge->isBusy());
    }

    // The page is said to be left alone only once no render has been asked
    // for a second (results coming every 400 ms keep putting it off); it is
    // asked nothing for it.
    void leftAloneOnceTheRendersStop()
    {
        Fixture f;
        QSignalSpy leftAlone(f.bridge.get(), &WebViewWrapper::leftAlone);
        QVERIFY(f.waitLoaded());
        QElapsedTimer clock;
        clock.start();
        qint64 lastAsked = 0;
        for (const QString& text : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}) {
            QTest::qWait(400); // the pace at which the results come
            QCOMPARE(leftAlone.size(), 0);
            // Read before the render is asked: asking it starts the wait.
            lastAsked = clock.elapsed();
            f.bridge->setText(text, false, false, false);
        }
        QVERIFY(leftAlone.wait(10000));
        // (A coarse timer may fire up to 5% early, and the clock counts whole
        // milliseconds.)
        QVERIFY2(clock.elapsed() - lastAsked >= 940, qPrintable(QString::number(clock.elapsed() - lastAsked)));
        QCOMPARE(leftAlone.size(), 1);
        // Whatever was sent with it has reached the page.
        evaluate(f.view.get(), QStringLiteral("true"));
        QStringList order;
        for (const QVariant& call : evaluate(f.view.get(), QStringLiteral("window.calls")).toList()) {
            const QVariantMap map = call.toMap();
            if (map.value(QStringLiteral("fn")) != QLatin1String("turnOffMaxHeight"))
                order << map.value(QStringLiteral("fn")).toString() + ' ' + map.value(QStringLiteral("text")).toString();
        }
        QCOMPARE(order, (QStringList{"setText r1", "setText r2", "setText r3"}));
        QVERIFY(!f.bridge->isBusy());
    }

    void measuringSetsTheWidthOnlyDuringTheRender()
    {
        Fixture f;
        QVERIFY(f.waitLoaded());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), true, false, false);
        QVERIFY(applied.wait(10000));
        const int screenWidth = evaluate(f.view.get(), QStringLiteral("screen.width")).toInt();
        QCOMPARE(calls(f.view.get(), QStringLiteral("setText")).at(0).toMap().value(QStringLiteral("contentWidth")).toString(),
                 QStringLiteral("%1px").arg(screenWidth / 2 - 20));
        QCOMPARE(evaluate(f.view.get(), QStringLiteral("document.getElementById('content').style.width")).toString(),
                 QString());
    }

    void fontAndColoursBeforeLoadAreApplied()
    {
        Fixture f;
        f.bridge->setFontSize(33);
        f.bridge->setColors(QColor(Qt::red), QColor(Qt::blue));
        QVERIFY(f.waitLoaded());
        QCOMPARE(evaluate(f.view.get(), QStringLiteral("window.fontSizes")).toList(), QVariantList{33.0});
        QCOMPARE(evaluate(f.view.get(), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(0, 0, 255)"));
        QCOMPARE(evaluate(f.view.get(), QStringLiteral("getComputedStyle(document.body).color")).toString(),
                 QStringLiteral("rgb(255, 0, 0)"));
        QCOMPARE(evaluate(f.view.get(), QStringLiteral("getComputedStyle(document.body).userSelect")).toString(),
                 QStringLiteral("none"));

        f.bridge->setColors(QColor(Qt::black), QColor(Qt::white));
        QTRY_COMPARE(evaluate(f.view.get(), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                     QStringLiteral("rgb(255, 255, 255)"));
        f.bridge->setFontSize(12);
        QTRY_COMPARE(evaluate(f.view.get(), QStringLiteral("window.fontSizes")).toList(), (QVariantList{33.0, 12.0}));
    }

    void selectableLeavesTheBodySelectable()
    {
        Fixture f(WebViewWrapper::Selectable | WebViewWrapper::ScrollBars);
        QVERIFY(f.waitLoaded());
        QVERIFY(evaluate(f.view.get(), QStringLiteral("getComputedStyle(document.body).userSelect")).toString()
                != QStringLiteral("none"));
        QVERIFY(f.view->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
        QVERIFY(f.view->settings()->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard));
    }

    void formatsAreEmittedOnlyForObjects_data()
    {
        QTest::addColumn<QString>("formats");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("object") << R"('{"formats":[{"type":"tsv","value":"a\\tb"}]}')" << true;
        QTest::newRow("empty object") << "'{}'" << true;
        QTest::newRow("array") << "'[1, 2]'" << false;
        QTest::newRow("not json") << "'formats'" << false;
        QTest::newRow("null") << "null" << false;
    }

    void formatsAreEmittedOnlyForObjects()
    {
        QFETCH(QString, formats);
        QFETCH(bool, emitted);
        Fixture f;
        QVERIFY(f.waitLoaded());
        evaluate(f.view.get(), QStringLiteral("window.formats = %1; true").arg(formats));
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy formatSpy(f.bridge.get(), &WebViewWrapper::getNonLatexFormats);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QVERIFY(applied.wait(10000));
        // The formats answer comes after the render answer, in order.
        evaluate(f.view.get(), QStringLiteral("true"));
        QCOMPARE(formatSpy.count(), emitted ? 1 : 0);
        if (emitted) {
            const QJsonObject object = formatSpy.at(0).at(0).value<QJsonObject>();
            const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
            const QByteArray expected = formats == QLatin1String("'{}'") ? QByteArray("{}")
                                                                         : QByteArray(R"({"formats":[{"type":"tsv","value":"a\tb"}]})");
            QCOMPARE(json, expected);
        }
    }

    // A deferred render's formats are asked for with its answer and given
    // just before its size: whoever lays the result out by its size has
    // what the formats add by then. Both are told ahead as soon as the
    // formats are in, while the size waits (not when the formats came only
    // after the wait). Without the deferral the formats follow the size.
    void formatsOfADeferredRenderComeBeforeItsSize_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("formatsTakeMs");
        // The wait, long enough for the formats to come within it on a busy
        // machine, or none: the page's long task is then past it whatever
        // the machine does.
        QTest::addColumn<int>("deferMs");
        QTest::newRow("deferred") << int(WebViewWrapper::DeferResult)
                                  << QStringList{"known", "formats", "size"} << 0 << 1000;
        // The page busy with a long task of its own past the deferral.
        QTest::newRow("deferred, formats slow")
            << int(WebViewWrapper::DeferResult) << QStringList{"formats", "size"} << 400 << 0;
        QTest::newRow("at once") << 0 << QStringList{"size", "formats"} << 0 << 0;
    }

    void formatsOfADeferredRenderComeBeforeItsSize()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, order);
        QFETCH(int, formatsTakeMs);
        QFETCH(int, deferMs);
        Fixture f(flags);
        f.bridge->setResultDeferral(deferMs);
        QVERIFY(f.waitLoaded());
        evaluate(f.view.get(), QStringLiteral("window.formats = '{\"formats\":[]}'; var given = window.getFormats; "
                                              "window.getFormats = function () { var end = Date.now() + %1; "
                                              "while (Date.now() < end) {} return given(); }; true")
                                   .arg(formatsTakeMs));
        QStringList seen;
        QObject::connect(f.bridge.get(), &WebViewWrapper::getNonLatexFormats, [&] { seen << "formats"; });
        QObject::connect(f.bridge.get(), &WebViewWrapper::resultApplied, [&] { seen << "size"; });
        QList<QPair<ContentInfo, QJsonObject>> known;
        QObject::connect(f.bridge.get(), &WebViewWrapper::resultKnown, [&](ContentInfo info, QJsonObject formats) {
            seen << "known";
            known.append({info, formats});
        });
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy formatsGiven(f.bridge.get(), &WebViewWrapper::getNonLatexFormats);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("size") && seen.contains("formats"), 10000);
        QCOMPARE(seen, order);
        if (!known.isEmpty()) {
            // What is told ahead is what is then given.
            const ContentInfo info = applied.first().first().value<ContentInfo>();
            QCOMPARE(known.first().first.size, info.size);
            QCOMPARE(known.first().first.failed, info.failed);
            QCOMPARE(known.first().second, formatsGiven.first().first().toJsonObject());
        }
        // The formats of a render that a newer one replaced are not given.
        seen.clear();
        f.bridge->setText(QStringLiteral("y"), false, false, false);
        f.bridge->setText(QStringLiteral("z"), false, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(seen.count("size") == 2 && !f.bridge->isBusy(), 10000);
        evaluate(f.view.get(), QStringLiteral("true"));
        QCOMPARE(seen.count("formats"), 1);
        QCOMPARE(seen.count("known"), order.count("known"));
        QCOMPARE(seen.last(), flags ? QStringLiteral("size") : QStringLiteral("formats"));
        // The same render asked for again once the page has answered it (and
        // been asked for its formats) is served by that answer, formats and all.
        seen.clear();
        evaluate(f.view.get(), QStringLiteral("window.formatsAsked = 0; window.getFormats = function () { "
                                              "++window.formatsAsked; return window.formats; }; true"));
        f.bridge->setText(QStringLiteral("w"), false, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(f.view.get(), QStringLiteral("window.formatsAsked")).toInt() > 0, 10000);
        f.bridge->setText(QStringLiteral("w"), false, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("size") && !f.bridge->isBusy(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(seen.count("formats"), seen.count("size"), 10000);
    }

    void coverLiesOverTheViewWhileBusy()
    {
        Fixture f(WebViewWrapper::CoverWhileBusy | WebViewWrapper::DeferResult);
        f.view->show();
        QVERIFY(f.waitLoaded());
        QWidget* cover = nullptr;
        for (QWidget* child : f.view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (QByteArray(child->metaObject()->className()) == "QWidget")
                cover = child;
        }
        QVERIFY(cover);
        QVERIFY(!cover->isVisible());
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QVERIFY(cover->isVisible());
        QCOMPARE(cover->geometry(), QRect(QPoint(0, 0), f.view->size()));
        QVERIFY(applied.wait(10000));
        QVERIFY(!cover->isVisible());
    }

    // The scale of a 100 dpi screen, as Xvfb's, with the program's rounding.
    void lastDeviceLinesAreCoveredAtAFractionalScale()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.0417"));
        const ChildResult child = ChildProcess::run(QStringLiteral("edgesAtAFractionalScale"), environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    void pageThatNeverReportsReadyLoadsAfterTheTimeout()
    {
        QUrl page = kFakePage;
        page.setFragment(QStringLiteral("never-ready"));
        Fixture f(0, page);
        f.bridge->setReadyTimeout(300);
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QVERIFY(f.waitLoaded());
        QVERIFY(applied.wait(10000));
        QVERIFY(!applied.at(0).at(0).value<ContentInfo>().failed);
    }

    void failedLoadKeepsRendersQueued()
    {
        QTest::ignoreMessage(QtWarningMsg, "[WebViewWrapper] Failed to load WebPage");
        Fixture f(0, QUrl(QStringLiteral("qrc:/fake/missing.html")));
        QSignalSpy loaded(f.bridge.get(), &WebViewWrapper::loadFinished);
        QSignalSpy viewLoaded(f.view.get(), &QWebEngineView::loadFinished);
        QSignalSpy applied(f.bridge.get(), &WebViewWrapper::resultApplied);
        f.bridge->setText(QStringLiteral("x"), false, false, false);
        QVERIFY(viewLoaded.wait(15000));
        QCOMPARE(viewLoaded.at(0).at(0).toBool(), false);
        QVERIFY(!f.bridge->isLoaded());
        // Nothing was sent to the page and no clock runs that could load
        // or render it later: the render stays queued.
        QVERIFY(!f.bridge->isBusy());
        for (const QTimer* timer : f.bridge->findChildren<QTimer*>())
            QVERIFY(!timer->isActive());
        QCOMPARE(applied.count(), 0);
        QCOMPARE(loaded.count(), 0);
    }
};

VELQUOR_TEST_MAIN(TestWebViewWrapper)
#include "tst_webviewwrapper.moc"
