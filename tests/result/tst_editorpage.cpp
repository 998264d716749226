// The real result editor page in Qt WebEngine: renders, sizes and formats.
#include "testmain.h"

#include "pagescript.h"

#include "settingskeys.h"
#include "webviewwrapper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMultiMap>
#include <QMutex>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

namespace {

// The page each Page hands to its bridge. linksKeepThePage spells the same address out again, so
// the two must change together.
const QUrl kEditorPage(QStringLiteral("qrc:/html/velquor_quarvint_editor.html"));

// Four expressions stand outside the table, one for each kind of delimiter ($, $$, \( and
// equation), and two more in its cells. The SMILES block must stay last and the only fenced one:
// chemistryModuleIsReadOnlyForAStructure cuts the text at the first fence to get a result without
// a structure.
const char kMixedResult[] =
    "The roots of $ax^2+bx+c=0$ are given by\n"
    "\n"
    "$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$\n"
    "\n"
    "and the energy \\(E = mc^2\\) of a mass.\n"
    "\n"
    "\\begin{equation}\n\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}\n\\end{equation}\n"
    "\n"
    "\\begin{tabular}{|l|c|r|}\n\\hline\nName & Formula & Mass \\\\\n\\hline\nWater & $\\ce{H2O}$ & 18.02 \\\\\n"
    "Ethanol & $\\ce{C2H5OH}$ & 46.07 \\\\\n\\hline\n\\end{tabular}\n"
    "\n"
    "- a list item with **bold** text\n- and `code`\n"
    "\n"
    "```smiles\nCCO\n```\n";


// Matched as the end of a requested address, so the folder it is served from does not matter.
const QString kChemistryModule = QStringLiteral("RDKit_minimal.wasm");

// Every address the pages of the default profile ask for, while it lives.
class RequestLog : public QWebEngineUrlRequestInterceptor
{
public:
    // Construct the log before the page it should watch, or the page's first requests are missed.
    // The destructor clears the interceptor again, as the default profile outlives this object and
    // would be left with a dangling pointer. The profile holds one interceptor, so only one log
    // can be in use at a time.
    RequestLog() { QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(this); }
    ~RequestLog() override { QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr); }

    // Only notes the address. The info is left as it came, so the request goes on as if nobody
    // listened.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        QMutexLocker lock(&mutex);
        urls << info.requestUrl().toString();
    }

    // Counts requests, not distinct addresses: a resource asked for twice counts 2. Each
    // comparison adds 0 or 1.
    int count(const QString& ending)
    {
        // Keeps the list whole should a request be noted on another thread while the test counts.
        QMutexLocker lock(&mutex);
        int n = 0;
        for (const QString& url : qAsConst(urls))
            n += url.endsWith(ending);
        return n;
    }

private:
    QMutex mutex;
    QStringList urls;
};

// type -> values, in page order
QMultiMap<QString, QString> formatsOf(const QJsonObject& object)
{
    QMultiMap<QString, QString> out;
    const QJsonArray formats = object.value(QStringLiteral("formats")).toArray();
    // Inserted back to front, because QMultiMap gives the values of one key with the latest
    // insertion first. For the smiles rows C, N the loop inserts N and then C, and values() gives
    // C, N again. For the same reason value() gives the first row of its type on the page.
    for (int i = formats.size() - 1; i >= 0; --i) {
        const QJsonObject entry = formats.at(i).toObject();
        out.insert(entry.value(QStringLiteral("type")).toString(), entry.value(QStringLiteral("value")).toString());
    }
    return out;
}

// A view with its bridge, and calls that turn the bridge's signals into plain waits. The bridge
// works on the view through a raw pointer, so it is declared after the view: members are destroyed
// in reverse order, and the bridge goes first.
struct Page
{
    std::unique_ptr<QWebEngineView> view{new QWebEngineView};
    std::unique_ptr<WebViewWrapper> bridge;

    explicit Page(int flags = 0, QSize size = QSize(900, 700))
    {
        // The view has its size before the bridge is given it, so the page does not start out at
        // some other width.
        view->resize(size);
        bridge.reset(new WebViewWrapper(view.get(), kEditorPage, flags));
    }

    // True once the page is loaded, false after 30 seconds without the signal. Callers show the
    // view first where they need it exposed.
    bool load()
    {
        // A signal that has already been sent would never reach a new spy, so waiting for it here
        // would run into the timeout.
        if (bridge->isLoaded())
            return true;
        // No events are handled between the check above and this spy, so a load that ends in the
        // event loop cannot slip between them.
        QSignalSpy spy(bridge.get(), &WebViewWrapper::loadFinished);
        return spy.wait(30000);
    }

    // Renders and returns the size and the formats of the render.
    bool render(const std::function<void()>& call, ContentInfo* info, QJsonObject* formats)
    {
        // Both spies must exist before the call, which may send a signal at once.
        // QSignalSpy::wait() waits for a further signal, hence the isEmpty() test before each
        // wait: without it, a signal that came early would be waited for again in vain.
        QSignalSpy applied(bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy formatSpy(bridge.get(), &WebViewWrapper::getNonLatexFormats);
        call();
        // The answer to a render that meets the first structure waits for
        // the chemistry module.
        if (applied.isEmpty() && !applied.wait(30000)) {
            qWarning() << "no result applied; bridge busy:" << bridge->isBusy();
            return false;
        }
        *info = applied.at(0).at(0).value<ContentInfo>();
        // The formats may have arrived while the first wait ran. When they do not come at all,
        // info has already been filled although the result is false. Whether the render itself
        // failed is left to the caller, in info.failed.
        if (formatSpy.isEmpty() && !formatSpy.wait(10000)) {
            qWarning() << "result applied, but no formats came";
            return false;
        }
        *formats = formatSpy.at(0).at(0).value<QJsonObject>();
        return true;
    }
};

} // namespace

// The view's picture of a render, taken once the frame that shows it is
// drawn: the first with the page's background marked after the render.
bool pictureOf(Page& page, const QString& text, QImage* picture)
{
    // Works in three steps: make sure the mark of an earlier picture is gone, render, then set the
    // mark and wait until it shows. Since the mark is set after the render, a frame that shows it
    // shows the render too.
    QWebEngineView* view = page.view.get();
    // Nearly white, but told apart from white by an exact comparison. It must match the rgb(255,
    // 254, 253) in the script below.
    const QRgb marked = qRgb(255, 254, 253);
    // Converted to RGB32 so that the pixel has full alpha, as qRgb() gives it; otherwise the
    // comparison could fail on alpha alone.
    const auto corner = [view]() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(1, 1); };
    // The closing 0 makes the script's value a plain number instead of the removed style.
    evaluate(view, QStringLiteral("document.body.style.removeProperty('background-color'); 0"));
    // Without this wait, a frame still carrying the mark of the previous picture would satisfy the
    // second wait at once, and the old content would be taken for the new.
    if (!QTest::qWaitFor([&]() { return corner() != marked; }, 10000))
        return false;
    ContentInfo info;
    QJsonObject object;
    if (!page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object) || info.failed)
        return false;
    // From here on a marked corner can only belong to a frame drawn after the render was applied.
    evaluate(view, QStringLiteral("document.body.style.backgroundColor = 'rgb(255, 254, 253)'; 0"));
    if (!QTest::qWaitFor([&]() { return corner() == marked; }, 10000))
        return false;
    *picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Unmarks the shared page for the cases that follow.
    evaluate(view, QStringLiteral("document.body.style.removeProperty('background-color'); 0"));
    return true;
}

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows of the slot with the same name. Most cases render into the one shared page, so
// a case must not count on what the page showed before it, and must undo any change that init()
// does not reset. Cases that need other flags or a page without the chemistry module build their
// own Page.
class TestEditorPage : public QObject
{
    Q_OBJECT

    // One page for most cases.
    std::unique_ptr<Page> shared;

private slots:
    // A failure here makes Qt Test skip the cases, so they can take the shared page as loaded.
    void initTestCase()
    {
        shared.reset(new Page(WebViewWrapper::ScrollBars, QSize(900, 900)));
        shared->view->show();
        // The cases that grab pictures need a view that is really being drawn, so the window must
        // be exposed before anything is measured.
        QVERIFY(QTest::qWaitForWindowExposed(shared->view.get()));
        QVERIFY(shared->load());
    }

    // The page goes while the test is still running, not when the test object is destroyed.
    void cleanupTestCase()
    {
        shared.reset();
    }

    // Runs before each case and before each data row. It undoes what earlier ones changed: the
    // font size (drawnHeightCoversWhatIsShown, fontSizeScalesTheResult), the view's size
    // (measuringLaysOutAtHalfTheScreen) and the format settings (formatsFollowTheSettings). A case
    // that changes something else has to restore it itself.
    void init()
    {
        if (shared) {
            shared->bridge->setFontSize(WebViewWrapper::defaultFontSize());
            shared->view->resize(900, 900);
        }
        // All on, so that a missing format in a case means the page did not give it, unless the
        // case switched it off.
        settings::kShowMathmlWord.setValue(true);
        settings::kShowMathml.setValue(true);
        settings::kShowAsciiMath.setValue(true);
        settings::kShowTSV.setValue(true);
        settings::kShowCSV.setValue(true);
    }

    void pageReportsReadyWithoutChemistry()
    {
        Page& page = *shared;
        // Either title means ready: the page takes the second one once the chemistry module is
        // there, which depends on what has been rendered before.
        QVERIFY(page.view->title() == WebViewWrapper::kReadyTitle
                || page.view->title() == WebViewWrapper::kChemistryReadyTitle);
        // The type is checked, not mere presence. An element's id is also reachable as a property
        // of window, and the page has an element called setText, so without the function
        // window.setText would still exist, but as an object.
        for (const char* function : {"setText", "setFontSize", "turnOnMaxHeight", "turnOffMaxHeight", "getFormats"})
            QCOMPARE(evaluate(page.view.get(), QStringLiteral("typeof window.%1").arg(QLatin1String(function))).toString(),
                     QStringLiteral("function"));
        for (const char* id : {"content", "preview", "setText", "preview-content"})
            QVERIFY(evaluate(page.view.get(), QStringLiteral("!!document.getElementById('%1')").arg(QLatin1String(id))).toBool());
    }

    void latexExpression()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("x^2"), false); }, &info, &object));
        QVERIFY(!info.failed);
        QVERIFY(info.size.width() > 0 && info.size.height() > 0);
        const auto formats = formatsOf(object);
        // Comparing the whole list also proves that there is exactly one such row.
        QCOMPARE(formats.values(QStringLiteral("asciimath")), QStringList{QStringLiteral("x^2")});
        QCOMPARE(formats.values(QStringLiteral("mathml")),
                 QStringList{QStringLiteral("<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\">"
                                            "<msup><mi>x</mi><mn>2</mn></msup></math>")});
        // Only the number is checked for the Word variant and the SVG; their text is not pinned
        // down here as the MathML's is.
        QCOMPARE(formats.values(QStringLiteral("mathmlword")).size(), 1);
        QCOMPARE(formats.values(QStringLiteral("svg")).size(), 1);
        QVERIFY(formats.value(QStringLiteral("svg")).startsWith(QStringLiteral("<svg")));
        // The source itself is not among the formats that the page returns.
        QVERIFY(!formats.contains(QStringLiteral("latex")));
    }

    void formatsFollowTheSettings()
    {
        // Must be set before the render whose formats are looked at. init() turns them on again
        // for the next case.
        settings::kShowMathml.setValue(false);
        settings::kShowAsciiMath.setValue(false);
        settings::kShowMathmlWord.setValue(false);
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("\\frac{1}{2}"), false); }, &info, &object));
        const auto formats = formatsOf(object);
        // TSV and CSV are still switched on, but an expression without a table yields neither, so
        // the SVG alone is left.
        const QStringList types = formats.uniqueKeys();
        QCOMPARE(types, QStringList{QStringLiteral("svg")});
    }

    void invalidLatexStillHasASize()
    {
        Page& page = *shared;
        // Also a check: Qt Test fails the case when the announced warning never comes. It has to
        // be announced before the render that causes it.
        QTest::ignoreMessage(QtWarningMsg, "[WebViewWrapper] Invalid latex");
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("\\frac{1"), false); }, &info, &object));
        // Invalid LaTeX is not a failed render: the bridge warns, yet the result is applied and
        // has a width to lay it out with.
        QVERIFY(!info.failed);
        QVERIFY(info.size.width() > 0);
    }

    // A solution as the solver shows it (centred in its view): its steps
    // begin at one edge, however long each is; the block as a whole stands
    // in the middle.
    void solutionStepsStartAlike()
    {
        Page& page = *shared;
        const QString solution = QStringLiteral(
            "## Solution\n\nThe problem is $x^2=4$.\n\n1. Read the expression: it has 5 characters.\n"
            "2. Simplify it step by step.\n\n**Answer:** $x^2=4$");
        ContentInfo info;
        QJsonObject formats;
        // The one case that passes true as the third argument, for the centred display.
        QVERIFY(page.render([&]() { page.bridge->setText(solution, false, true, false); }, &info, &formats));
        // A range over the item's contents gives the rectangle of its first line of text. The box
        // of the li itself would begin at the same edge even if the text inside were centred, so
        // it would prove nothing.
        const QVariantList starts = evaluate(page.view.get(), QStringLiteral(
            "Array.from(document.querySelectorAll('#preview-content li')).map(function (item) {"
            " var range = document.createRange(); range.selectNodeContents(item);"
            " return range.getClientRects()[0].left; })")).toList();
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.at(1).toDouble(), starts.at(0).toDouble());
        // The free space to the left and to the right of the block. innerWidth includes a vertical
        // scroll bar, which can make the right side larger.
        const QVariantList sides = evaluate(page.view.get(), QStringLiteral(
            "(function () { var c = document.getElementById('content').getBoundingClientRect();"
            " return [c.left, window.innerWidth - c.right]; })()")).toList();
        // The difference of the two sides may reach 20, which is a block 10 pixels off the middle:
        // sides of 110 and 90 still pass.
        QVERIFY2(qAbs(sides.at(0).toDouble() - sides.at(1).toDouble()) <= 20,
                 qPrintable(QStringLiteral("%1 | %2").arg(sides.at(0).toDouble()).arg(sides.at(1).toDouble())));
    }

    void markdownWithTableAndChemistry()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // The cell "a, b" holds a comma on purpose, and the structure below the table shows that
        // both kinds of format come from one render.
        const QString text = QStringLiteral(
            "Table:\n\n\\begin{tabular}{|c|c|}\n\\hline\na, b & $x^2$ \\\\\n\\hline\n1 & 2 \\\\\n\\hline\n\\end{tabular}\n\n"
            "```smiles\nCCO\n```\n");
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, true); }, &info, &object));
        QVERIFY(!info.failed);
        QVERIFY(info.size.width() > 0 && info.size.height() > 0);
        const auto formats = formatsOf(object);
        // The tab is the separator here, so the comma needs no quotes. In the CSV below the same
        // cell is quoted, and rows end in CR LF instead of LF. Neither has a line end after the
        // last row.
        QCOMPARE(formats.values(QStringLiteral("tsv")), QStringList{QStringLiteral("a, b\t$x^2$\n1\t2")});
        QCOMPARE(formats.values(QStringLiteral("csv")), QStringList{QStringLiteral("\"a, b\",$x^2$\r\n1,2")});
        // The column type c becomes :---:, the centred column of a Markdown table.
        QCOMPARE(formats.values(QStringLiteral("table-markdown")),
                 QStringList{QStringLiteral("| a, b | $x^2$ |\n| :---: | :---: |\n| 1 | 2 |")});
        QCOMPARE(formats.values(QStringLiteral("html")).size(), 1);
        QVERIFY(formats.value(QStringLiteral("html")).contains(QStringLiteral("<math")));
        QCOMPARE(formats.values(QStringLiteral("smiles")), QStringList{QStringLiteral("CCO")});
        QCOMPARE(formats.values(QStringLiteral("inchi")), QStringList{QStringLiteral("InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3")});
        QCOMPARE(formats.values(QStringLiteral("inchi_key")), QStringList{QStringLiteral("LFQSCWFLJHTTHZ-UHFFFAOYSA-N")});
        // V2000 is the version mark in the counts line of a MOL file. The rest is not compared.
        QVERIFY(formats.value(QStringLiteral("mol")).contains(QStringLiteral("V2000")));
        // The drawing is a structure, not the SMILES text.
        QVERIFY(evaluate(page.view.get(), QStringLiteral("!!document.querySelector('.chemistry svg')")).toBool());
        QVERIFY(evaluate(page.view.get(), QStringLiteral("!!document.querySelector('#tabular td')")).toBool());
    }

    // A structure is drawn in the middle of a box taller than itself: the
    // page tells how far down anything is drawn when that is short of its
    // height (a picture copies no further). Nothing shows below it in the
    // view's own pixels, at the result view's size and at a picture's; a
    // structure within text, and text below one, count whole.
    void drawnHeightCoversWhatIsShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fontSize");
        // Whether the page is expected to report a drawn height at all, that is, one above zero.
        QTest::addColumn<bool>("shortOfTheHeight");

        // Ends right after the closing fence, so a row can append text below the structure.
        const QString aspirin = QStringLiteral("Aspirin:\n\n```smiles\nCC(=O)Oc1ccccc1C(=O)O\n```");
        QTest::newRow("structure last") << aspirin << 16 << true;
        QTest::newRow("structure last, as large as in a picture") << aspirin << 36 << true;
        QTest::newRow("two structures in one block")
            << QStringLiteral("```smiles\nCC(=O)Oc1ccccc1C(=O)O\nCCCCCC\n```") << 16 << true;
        QTest::newRow("text below the structure") << aspirin + QStringLiteral("\n\nIts name and more.") << 16 << false;
        QTest::newRow("structure within text")
            << QStringLiteral("Aspirin: <smiles>CC(=O)Oc1ccccc1C(=O)O</smiles>") << 16 << false;
        // Nothing is drawn for it, so there is no box taller than a drawing, and the content
        // counts whole.
        QTest::newRow("unreadable structure") << QStringLiteral("```smiles\nnot-a-molecule((\n```") << 16 << false;
    }

    void drawnHeightCoversWhatIsShown()
    {
        QFETCH(QString, text);
        QFETCH(int, fontSize);
        QFETCH(bool, shortOfTheHeight);
        Page& page = *shared;
        // Set before rendering, as the structure is to be measured at this size. init() puts the
        // default back before the next row.
        page.bridge->setFontSize(fontSize);
        ContentInfo info;
        QJsonObject object;
        // Rendered twice: the answer to a render that met the first
        // structure is measured before the module had drawn it.
        for (int round = 0; round < 2; ++round)
            QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        QVERIFY(!info.failed);
        // A drawn height that is not positive means that the content is drawn down to its full
        // height.
        QCOMPARE(info.drawnHeight > 0, shortOfTheHeight);
        // The height to hold the pixels against: the reported one, or the whole content where none
        // is reported.
        const int drawn = info.drawnHeight > 0 ? info.drawnHeight : info.size.height();

        // The frame that shows this render is the one with the page's new
        // background (drawn with it), a colour nothing else has.
        struct Background
        {
            // The destructor runs on every way out, including the return that a failing QVERIFY
            // makes, so the shared page does not keep the colour for later cases.
            QWebEngineView* view;
            ~Background() { evaluate(view, QStringLiteral("document.body.style.removeProperty('background-color'); 0")); }
        } restore{page.view.get()};
        const QRgb background = qRgb(255, 254, 253);
        evaluate(page.view.get(), QStringLiteral("document.body.style.backgroundColor = 'rgb(255, 254, 253)'; 0"));
        QImage shown;
        // The comma expression takes a new picture at each attempt and then tests its corner, so
        // after the loop the variable holds the very frame that passed.
        QTRY_VERIFY_WITH_TIMEOUT((shown = page.view->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                  shown.pixel(1, 1) == background),
                                 10000);
        const int top = evaluate(page.view.get(), QStringLiteral("document.getElementById('content').getBoundingClientRect().top"))
                            .toInt();
        // Content cut off by the bottom of the view would hide anything drawn too low, and the
        // scan below would pass without having seen it. Page pixels are compared with picture rows
        // one to one here, which presumes a device pixel ratio of 1.
        QVERIFY2(top + info.size.height() < shown.height(), "the view shows the whole content");
        int lowest = -1;
        // Goes up from the last row and stops at the first pixel that differs from the background,
        // so the lowest row with content is found. Both loops end as soon as it is set.
        for (int y = shown.height() - 1; y >= 0 && lowest < 0; --y) {
            // A row can be read as QRgb values because RGB32 has 32 bits for each pixel.
            const QRgb* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width() && lowest < 0; ++x)
                if (row[x] != background)
                    lowest = y;
        }
        // With nothing but background the value stays -1, which fails here instead of passing the
        // next check.
        QVERIFY2(lowest >= top, "something is shown");
        // The first row below the drawing is already too far: with top 20 and drawn 200 the
        // content covers rows 20 to 219, so 219 passes and 220 fails.
        QVERIFY2(lowest < top + drawn, qPrintable(QStringLiteral("shown down to row %1; drawn to %2 of %3 from %4")
                                                      .arg(lowest)
                                                      .arg(drawn)
                                                      .arg(info.size.height())
                                                      .arg(top)));
    }

    // A page that never shows a structure never reads the chemistry module;
    // the first structure has it read once, and its drawing and its MOL and
    // InChI rows come when it is ready.
    void chemistryModuleIsReadOnlyForAStructure()
    {
        // Declared before the page so that it sees the page's first request and is destroyed after
        // the page.
        RequestLog requests;
        // A page of its own, since the shared one may have loaded the module in an earlier case.
        Page page(WebViewWrapper::ScrollBars);
        page.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        QVERIFY(page.load());
        QCOMPARE(page.view->title(), WebViewWrapper::kReadyTitle);
        ContentInfo info;
        QJsonObject object;
        // Takes what stands before the first fence: mathematics, a table with \ce formulas and a
        // list, but no structure.
        QVERIFY(page.render([&]() { page.bridge->setText(QString::fromUtf8(kMixedResult).section(QStringLiteral("```"), 0, 0),
                                                         false, false, false); }, &info, &object));
        QVERIFY(!formatsOf(object).values(QStringLiteral("mathml")).isEmpty());
        // A \ce formula is chemistry by notation only. It is set as mathematics and must not bring
        // the module in.
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("\\ce{H2O}"), false); }, &info, &object));
        // Proves that the log works. Without this, the count of zero below would also hold if the
        // interceptor saw nothing.
        QVERIFY2(requests.count(QStringLiteral("editor.js")) == 1, "the interceptor sees the page's own resources");
        QCOMPARE(requests.count(kChemistryModule), 0);
        QCOMPARE(page.view->title(), WebViewWrapper::kReadyTitle);

        // The render's answer comes once the structure is drawn: a picture
        // taken on it shows the drawing.
        QSignalSpy applied(page.bridge.get(), &WebViewWrapper::resultApplied);
        // -1 stands for no answer yet and so differs from an answer of no drawings.
        int drawnWhenApplied = -1;
        // Asks the page for its drawings at the moment the result is applied. A question asked
        // after render() returns would come too late to tell whether the drawing was there by
        // then.
        const QMetaObject::Connection atApplied
            = connect(page.bridge.get(), &WebViewWrapper::resultApplied, page.view.get(), [&]() {
                  page.view->page()->runJavaScript(QStringLiteral("document.querySelectorAll('.chemistry svg').length"),
                                                   [&](const QVariant& drawn) { drawnWhenApplied = drawn.toInt(); });
              });
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral("Ethanol:\n\n```smiles\nCCO\n```\n"), false, false, true); },
                            &info, &object));
        // The script's answer comes through the event loop, possibly after render() has returned,
        // hence the retry.
        QTRY_COMPARE(drawnWhenApplied, 1);
        // The handler writes to a local variable and would run again on the render further down.
        disconnect(atApplied);
        // One answer for the render, not a first one for the empty place and a second one for the
        // drawing.
        QCOMPARE(applied.size(), 1);
        const auto formats = formatsOf(object);
        QCOMPARE(formats.values(QStringLiteral("smiles")), QStringList{QStringLiteral("CCO")});
        QCOMPARE(formats.values(QStringLiteral("inchi")), QStringList{QStringLiteral("InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3")});
        QVERIFY(formats.value(QStringLiteral("mol")).contains(QStringLiteral("V2000")));
        QCOMPARE(page.view->title(), WebViewWrapper::kChemistryReadyTitle);
        QVERIFY(evaluate(page.view.get(), QStringLiteral("!!document.querySelector('.chemistry svg')")).toBool());
        // The place kept for the drawing while the module loaded is the drawing's.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("(() => { const c = document.getElementById('content');"
                                                  " return Math.ceil(Math.max(c.getBoundingClientRect().height, c.scrollHeight)); })()")).toInt(),
                 info.size.height());
        // A second structure, written as a tag this time, uses the module already there: the count
        // below is still 1.
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral("<smiles>c1ccccc1</smiles>"), false, false, true); },
                            &info, &object));
        QCOMPARE(formatsOf(object).values(QStringLiteral("inchi")).size(), 1);
        QCOMPARE(requests.count(kChemistryModule), 1);
    }

    void everyDelimiterIsMathematics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expressions");
        QTest::newRow("dollar") << "a $x$ b" << 1;
        QTest::newRow("parenthesis") << "a \\(x\\) b" << 1;
        QTest::newRow("double dollar") << "$$x$$" << 1;
        // The CR LF line ends here and in the next row check that a delimiter is also found when
        // it stands next to a carriage return.
        QTest::newRow("bracket") << "\\[\r\nx\r\n\\]" << 1;
        QTest::newRow("equation") << "\\begin{equation}\r\nx\r\n\\end{equation}" << 1;
        // Two aligned lines are still one expression. The unit counted is the environment, not its
        // rows.
        QTest::newRow("align") << "\\begin{align}\na &= b \\\\\nc &= d\n\\end{align}" << 1;
        QTest::newRow("align*") << "\\begin{align*}\na &= b\n\\end{align*}" << 1;
        QTest::newRow("equation*") << "\\begin{equation*}x\\end{equation*}" << 1;
        QTest::newRow("mixed") << "$a$ and \\(b\\)\n\n$$c$$\n\n\\[d\\]" << 4;
        QTest::newRow("chemistry in math") << "$\\ce{H2O}$" << 1;
        // A single dollar sign has no partner, so it stays text.
        QTest::newRow("no math") << "price 5$ only" << 0;
    }

    void everyDelimiterIsMathematics()
    {
        QFETCH(QString, text);
        QFETCH(int, expressions);
        settings::kShowMathml.setValue(true);
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        QVERIFY(!info.failed);
        // Counted twice, in the formats and in the page: mjx-container is the element MathJax
        // makes for an expression. An expression that is shown but not exported, or the reverse,
        // would fail one of the two.
        QCOMPARE(formatsOf(object).values(QStringLiteral("mathml")).size(), expressions);
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('mjx-container').length")).toInt(),
                 expressions);
    }

    void chemistryInEveryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("smiles");
        QTest::addColumn<QStringList>("cxsmiles");
        // The number of svg drawings and also of InChI rows, as an entry that can be read gives
        // one of each.
        QTest::addColumn<int>("drawings");

        QTest::newRow("smiles block") << "```smiles\nc1ccccc1\n```" << QStringList{"c1ccccc1"} << QStringList{} << 1;
        // The two rows differ: smiles has the molecule rewritten as CC(C)O, while cxsmiles keeps
        // the line as it was typed, with its extension.
        QTest::newRow("cxsmiles block") << "```cxsmiles\nCC(O)C |r|\n```" << QStringList{"CC(C)O"}
                                        << QStringList{"CC(O)C |r|"} << 1;
        QTest::newRow("smiles tag") << "Ethanol: <smiles>CCO</smiles>" << QStringList{"CCO"} << QStringList{} << 1;
        QTest::newRow("tag in capitals") << "<SMILES>O=C=O</SMILES>" << QStringList{"O=C=O"} << QStringList{} << 1;
        // Each line of a block is a molecule of its own.
        QTest::newRow("two lines") << "```smiles\nC\nN\n```" << QStringList{"C", "N"} << QStringList{} << 2;
        // Still listed as smiles, with the text as written, but without a drawing or an InChI.
        QTest::newRow("unreadable") << "```smiles\nnot-a-molecule((\n```" << QStringList{"not-a-molecule(("}
                                    << QStringList{} << 0;
    }

    void chemistryInEveryForm()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, smiles);
        QFETCH(QStringList, cxsmiles);
        QFETCH(int, drawings);
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, true); }, &info, &object));
        QVERIFY(!info.failed);
        const auto formats = formatsOf(object);
        // The order counts as well: formatsOf keeps the page's order, so the two-line block has to
        // give C before N.
        QCOMPARE(formats.values(QStringLiteral("smiles")), smiles);
        QCOMPARE(formats.values(QStringLiteral("cxsmiles")), cxsmiles);
        QCOMPARE(formats.values(QStringLiteral("inchi")).size(), drawings);
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('.chemistry svg').length")).toInt(),
                 drawings);
    }

    void latexStructuresAndCode()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        const QString text = QStringLiteral(
            "\\begin{itemize}\n\\item first $a$\n\\item second\n\\begin{enumerate}\n\\item inner\n\\end{enumerate}\n"
            "\\end{itemize}\n\n\\begin{lstlisting}\nint main() { return 0; }\n\\end{lstlisting}\n\n"
            "| h1 | h2 |\n|---|--:|\n| 1 | 2 |\n");
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        // The child selector keeps the lists apart: the itemize has two items of its own, and the
        // item of the enumerate nested in the second is counted by the ol query below.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('#preview-content ul > li').length")).toInt(), 2);
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('#preview-content ol > li').length")).toInt(), 1);
        // The code keeps its final line end, and its braces are not read as LaTeX.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelector('pre code').textContent")).toString(),
                 QStringLiteral("int main() { return 0; }\n"));
        // In the Markdown table below, the right-aligned second column keeps its colon (--:
        // becomes ---:), and the first column without alignment stays plain.
        QCOMPARE(formatsOf(object).values(QStringLiteral("tsv")), QStringList{QStringLiteral("h1\th2\n1\t2")});
        QCOMPARE(formatsOf(object).values(QStringLiteral("table-markdown")),
                 QStringList{QStringLiteral("| h1 | h2 |\n| --- | ---: |\n| 1 | 2 |")});
        // Without the copy-button flag the page shows none.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('.copy-button').length")).toInt(), 0);
    }

    void asciiMathReadsAsWritten_data()
    {
        QTest::addColumn<QString>("latex");
        QTest::addColumn<QString>("asciimath");
        // The space is needed because AsciiMath reads >- as a symbol of its own.
        QTest::newRow("operators apart") << "t>-2" << "t> -2";
        // A single slash would make a fraction in AsciiMath; the doubled one is a slash that
        // shows.
        QTest::newRow("slash") << "a/b" << "a//b";
        // AsciiMath drops the brackets around a script, so a second pair is needed for the ones
        // that should show.
        QTest::newRow("bracketed script") << "f^{(n)}(a)" << "f^((n))(a)";
        // The invisible brackets {::} give the scripts something to stand on, and the subscript is
        // written first, as AsciiMath expects, although the result is the same as in the source.
        QTest::newRow("empty base") << "{}^{14}_{6}\\mathrm{C}" << "{::}_6^14 C";
        // The tag becomes quoted text after a space, and m c is split so that it reads as two
        // letters.
        QTest::newRow("numbered") << "E=mc^2 \\tag{2}" << "E=m c^2 quad \"(2)\"";
        QTest::newRow("operator name") << "\\inf_x f" << "\"inf\"_x f";
        QTest::newRow("under-accent") << "\\underline{AB}" << "ul(A B)";
    }

    void asciiMathReadsAsWritten()
    {
        QFETCH(QString, latex);
        QFETCH(QString, asciimath);
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setLatex(latex, false); }, &info, &object));
        QCOMPARE(formatsOf(object).values(QStringLiteral("asciimath")), QStringList{asciimath});
    }

    void tableCellsAreTheirText()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // Read as UTF-8 because the accented letter is given by its bytes. The bar inside $|x|$
        // must not end its cell, and the second row has an empty cell in the middle.
        const QString text = QString::fromUtf8(
            "| name | value | note |\n|---|---|---|\n"
            "| **caf\xc3\xa9** | $|x|$ | a, \"b\" &amp; `c` |\n"
            "| [link](http://host.example/) |  | line<br>two |\n\n"
            "\\begin{tabular}{ll}\n``quoted'' & \\~n \\\\\n\\makecell{a\\\\b} & $\\{a,b\\}$ \\\\\n\\end{tabular}\n");
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        const auto formats = formatsOf(object);
        // Markup is dropped and the entity resolved, while mathematics keeps its source. A cell
        // with a comma, a quote or a line break is put in quotes, and quotes inside are doubled:
        // a, "b" & c becomes "a, ""b"" & c". The two tables give two values, in page order.
        QCOMPARE(formats.values(QStringLiteral("csv")),
                 (QStringList{QString::fromUtf8("name,value,note\r\ncaf\xc3\xa9,$|x|$,\"a, \"\"b\"\" & c\"\r\nlink,,\"line\ntwo\""),
                              QString::fromUtf8("\xe2\x80\x9cquoted\xe2\x80\x9d,\xc3\xb1\r\n\"a\nb\",\"$\\{a,b\\}$\"")}));
        // TSV has no quoting here, so the line break in a cell becomes a space: line<br>two gives
        // "line two", where the CSV keeps the break.
        QCOMPARE(formats.values(QStringLiteral("tsv")),
                 (QStringList{QString::fromUtf8("name\tvalue\tnote\ncaf\xc3\xa9\t$|x|$\ta, \"b\" & c\nlink\t\tline two"),
                              QString::fromUtf8("\xe2\x80\x9cquoted\xe2\x80\x9d\t\xc3\xb1\na b\t$\\{a,b\\}$")}));
    }

    // Cells of plain numbers and words are drawn without MathJax: the
    // table looks exactly as when MathJax draws every cell, which it does
    // for a cell with a TeX comment after the number (the same
    // mathematics to MathJax, not plain to the page).
    void plainCellsLookAsMathJaxDrawsThem()
    {
        const QString plain = QStringLiteral(
            "\\begin{tabular}{|l|r|r|r|c|}\n\\hline\n"
            "City & \\( \\text{Pop} \\) & \\( 2020 \\) & Change & Note \\\\\n\\hline\n"
            "Oslo & \\( 709{,}037 \\) & \\( 12.5 \\) & \\( -0.75 \\) & \\( \\text{ok} \\) \\\\\n"
            "Lima & \\( 1,234 \\) & \\( .5 \\) & \\( +3 \\) & \\( x^{2} \\) \\\\\n"
            "Bergen & \\( 42 \\text{kg} \\) & & \\( \\text{No}12 \\) & 12 \\% \\\\\n"
            "\\hline\n\\end{tabular}\n");
        // Puts a comment at the end of each \( \) cell. The line break after the percent sign is
        // essential, since a comment runs to the end of its line and would otherwise swallow the
        // closing delimiter.
        const QString byMathJax = QString(plain).replace(QStringLiteral(" \\)"), QStringLiteral(" %\n\\)"));
        // The control picture: one digit differs, which shows that the comparison can see a
        // difference as small as that.
        const QString another = QString(plain).replace(QStringLiteral("12.5"), QStringLiteral("12.6"));
        Page& page = *shared;
        QImage fast, converted, changed;
        QVERIFY(pictureOf(page, plain, &fast));
        QVERIFY(pictureOf(page, byMathJax, &converted));
        QVERIFY(pictureOf(page, another, &changed));
        // QImage compares the pixels, so one differing pixel anywhere in the view fails the check.
        QVERIFY2(fast == converted, "the plain cells look as MathJax draws them");
        QVERIFY2(fast != changed, "a digit changed shows");
    }

    void delimiterEnvironments()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // One environment for display and one for mathematics within a line, so that the last
        // check can tell them apart.
        const QString text = QStringLiteral("\\begin{displaymath}x^2\\end{displaymath}\n\nsee \\begin{math}y\\end{math} here");
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        QVERIFY(!info.failed);
        QCOMPARE(formatsOf(object).values(QStringLiteral("asciimath")), (QStringList{QStringLiteral("x^2"), QStringLiteral("y")}));
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('mjx-container').length")).toInt(), 2);
        // Only the displaymath carries the display attribute; the other expression stays in its
        // line.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('mjx-container[display]').length")).toInt(), 1);
    }

    void unsafeAddressesLeaveTheFormats()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // Mixes addresses that must go (javascript:, data: and url() in a style or a colour) with
        // one https link that must stay, both in mathematics and in a table cell.
        const QString text = QStringLiteral(
            "$\\href{javascript:alert(1)}{a}+\\href{https://ok.example/}{b}"
            "+\\style{background:url(javascript:alert(3))}{e}+\\colorbox{url(https://track.example/p)}{f}$\n\n"
            "| x |\n|---|\n| [c](javascript:alert(2)) $\\href{data:text/html,x}{d}$ |\n");
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        const auto formats = formatsOf(object);
        const QString all = QStringList(formats.values()).join(QLatin1Char('\n'));
        // The three types that carry markup. Plain text types may repeat the source and are not
        // examined.
        for (const QString& type : {QStringLiteral("mathml"), QStringLiteral("svg"), QStringLiteral("html")}) {
            // A type without any value would pass the inner loop unchecked, so its presence is
            // required first.
            QVERIFY2(!formats.values(type).isEmpty(), qPrintable(type));
            for (const QString& value : formats.values(type))
                QVERIFY2(!value.contains(QStringLiteral("href=\"javascript:")) && !value.contains(QStringLiteral("href=\"data:"))
                             && !value.contains(QStringLiteral("url(")),
                         qPrintable(value));
        }
        // The ordinary link survives, so the addresses above are not removed by simply dropping
        // all links.
        QVERIFY(all.contains(QStringLiteral("href=\"https://ok.example/\"")));
        // The displayed page is checked as well, since the formats and what is on screen are
        // separate results.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('[href^=\"javascript\"]').length")).toInt(), 0);
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.getElementById('preview-content').innerHTML.includes('url(')")).toBool(),
                 false);
    }

    // Nesting as deep as an expression within the bound reaches: every
    // format still comes, each MathML on one line (its time is the
    // benchmark's).
    void deepNestingHasEveryFormat_data()
    {
        QTest::addColumn<QString>("latex");
        // Wraps the inner text depth times: for \frac{1}{ and a depth of 2 it gives
        // \frac{1}{\frac{1}{x}}.
        const auto nest = [](const QString& open, const QString& inner, const QString& close, int depth) {
            return open.repeated(depth) + inner + close.repeated(depth);
        };
        // 300 levels of 10 characters and the x make 3001 characters. The rows further down use
        // fewer levels.
        QTest::newRow("fractions") << nest(QStringLiteral("\\frac{1}{"), QStringLiteral("x"), QStringLiteral("}"), 300);
        QTest::newRow("left-right") << nest(QStringLiteral("\\left( "), QStringLiteral("x"), QStringLiteral(" \\right)"), 300);
        QTest::newRow("superscripts") << nest(QStringLiteral("{x^"), QStringLiteral("y"), QStringLiteral("}"), 150);
        QTest::newRow("roots") << nest(QStringLiteral("\\sqrt{"), QStringLiteral("x"), QStringLiteral("}"), 150);
        QTest::newRow("matrices") << nest(QStringLiteral("\\begin{pmatrix}"), QStringLiteral("x"), QStringLiteral("\\end{pmatrix}"), 80);
    }

    void deepNestingHasEveryFormat()
    {
        QFETCH(QString, latex);
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(page.render([&]() { page.bridge->setLatex(latex, false); }, &info, &object));
        // The time is only reported. No limit is checked here apart from the waits in render().
        qInfo() << latex.size() << "characters rendered with their formats in" << timer.elapsed() << "ms";
        QVERIFY(!info.failed);
        const auto formats = formatsOf(object);
        for (const char* type : {"mathml", "mathmlword", "asciimath", "svg"})
            QVERIFY2(formats.values(QLatin1String(type)).size() == 1, type);
        const QString mathml = formats.value(QStringLiteral("mathml"));
        QVERIFY(!mathml.contains(QLatin1Char('\n')));
        // Keeps the size in proportion to the source: the 3001 characters of the fractions row
        // allow 120,040. Indenting each level would let the size grow with the square of the
        // depth.
        QVERIFY2(mathml.size() < 40 * latex.size(), qPrintable(QString::number(mathml.size())));
    }

    void unclosedEnvironmentIsInvalid()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // The same warning as for a bad expression in setLatex, here for an environment without
        // its end in a whole text. The case fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, "[WebViewWrapper] Invalid latex");
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral("\\begin{align}\na &= b\n"), false, false, false); },
                            &info, &object));
        QVERIFY(!info.failed);
        QVERIFY(info.size.height() > 0);
    }

    void oversizedResultIsItsSource()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QString text;
        // arg() fills both places with the number, giving 20,000 different expressions and 497,780
        // characters in all.
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("where $x_{%1} = %1$ ").arg(i);
        QTest::ignoreMessage(QtWarningMsg, "[WebViewWrapper] Invalid latex");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(page.render([&]() { page.bridge->setText(text, false, false, false); }, &info, &object));
        qInfo() << "oversized result rendered in" << timer.elapsed() << "ms";
        QVERIFY(!info.failed);
        // The formats signal must still come, as render() waits for it, but its list is empty.
        QCOMPARE(object.value(QStringLiteral("formats")).toArray().size(), 0);
        // The whole text stands in a single error block, and not one expression has been set.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('pre.render-error').length")).toInt(), 1);
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('mjx-container').length")).toInt(), 0);
    }

    void linksKeepThePage()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral("[away](http://127.0.0.1:9/)"), false, false, false); },
                            &info, &object));
        // Created after the render, so only a load started by the click counts. dispatchEvent()
        // returns false when a handler has called preventDefault() on a cancelable event, which is
        // the value expected below.
        QSignalSpy navigation(page.view.get(), &QWebEngineView::loadStarted);
        // The page turns the click down as it happens: no navigation is
        // ever begun, and a round trip to the page after it finds it there.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelector('a').dispatchEvent("
                                                          "new MouseEvent('click', {bubbles: true, cancelable: true}))")),
                 QVariant(false));
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelector('a') !== null")), QVariant(true));
        QCOMPARE(navigation.count(), 0);
        QCOMPARE(page.view->url(), QUrl(QStringLiteral("qrc:/html/velquor_quarvint_editor.html")));
    }

    void copyButtonOnCode()
    {
        // The flag is given when the bridge is made, so the shared page, built without it, cannot
        // serve.
        Page page(WebViewWrapper::CopyButton);
        // Shown, like the shared page: the engine puts a hidden page's
        // renderer at a low priority, which a busy machine starves.
        page.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        QVERIFY(page.load());
        ContentInfo info;
        QJsonObject object;
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral("```\ncode\n```"), false, false, false); }, &info,
                            &object));
        // One button for the one block. latexStructuresAndCode checks the other side, code without
        // a button on a page without the flag.
        QCOMPARE(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('.copy-button').length")).toInt(), 1);
    }

    void measuringLaysOutAtHalfTheScreen()
    {
        Page& page = *shared;
        // Much wider than the default, so that a width taken from the view would differ from the
        // one expected below, which depends on the screen.
        page.view->resize(1800, 600);
        ContentInfo info;
        QJsonObject object;
        QString longText;
        // 300 characters of words that can wrap, meant to fill the line so that the measured width
        // is that of the layout.
        for (int i = 0; i < 60; ++i)
            longText += QStringLiteral("word ");
        // The first flag asks for measuring; no other case sets it.
        QVERIFY(page.render([&]() { page.bridge->setText(longText, true, false, false); }, &info, &object));
        const int screenWidth = evaluate(page.view.get(), QStringLiteral("screen.width")).toInt();
        // Half the screen less 20 pixels, in whole numbers: a screen 1920 wide gives 940.
        QCOMPARE(info.size.width(), screenWidth / 2 - 20);
        QVERIFY(info.size.height() > 20);
    }

    void fontSizeScalesTheResult()
    {
        Page& page = *shared;
        ContentInfo small, large;
        QJsonObject object;
        // Measured at the default size, which init() has just set.
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("a+b"), false); }, &small, &object));
        page.bridge->setFontSize(48);
        // Rendered again, because the size is read from the answer to a render and not from the
        // change of font.
        QVERIFY(page.render([&]() { page.bridge->setLatex(QStringLiteral("a+b"), false); }, &large, &object));
        QVERIFY2(large.size.width() > small.size.width() * 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large.size.width()).arg(small.size.width())));
    }

    void screenshotOfAMixedResult()
    {
        Page& page = *shared;
        ContentInfo info;
        QJsonObject object;
        // A blank page first, so that the grab below waits for the new content.
        QVERIFY(page.render([&]() { page.bridge->setText(QStringLiteral(" "), false, false, false); }, &info, &object));
        // Waits until a point near the top left corner is light, so that dark content of an
        // earlier case is gone and cannot be counted as the new one.
        QVERIFY(QTest::qWaitFor([&]() { return qGray(page.view->grab().toImage().pixel(20, 20)) > 200; }, 10000));
        QVERIFY(page.render([&]() { page.bridge->setText(QString::fromUtf8(kMixedResult), false, false, false); }, &info,
                            &object));
        QVERIFY(!info.failed);
        // Let the compositor show the new content before grabbing.
        QImage shot;
        // The result is applied before it is on screen, so pictures are taken until enough dark
        // points appear. The last one taken is the one saved.
        QVERIFY(QTest::qWaitFor([&]() {
            shot = page.view->grab().toImage();
            int dark = 0;
            // Samples every fourth pixel in both directions, one in 16; a 900 by 900 picture gives
            // 50,625 samples, of which more than 200 must be dark.
            for (int y = 0; y < shot.height(); y += 4)
                for (int x = 0; x < shot.width(); x += 4)
                    dark += qGray(shot.pixel(x, y)) < 128;
            return dark > 200;
        }, 10000));
        // The macro has to be a string literal, as QStringLiteral takes nothing else. An earlier
        // picture of that name is overwritten.
        const QString path = QDir(QStringLiteral(VELQUOR_BUILD_DIR)).filePath(QStringLiteral("editor-page-screenshot.png"));
        QVERIFY(shot.save(path));
        qInfo().noquote() << "Screenshot of the editor page:" << path;
        // The four expressions outside the table are enough to pass; those in its cells may add to
        // the number.
        QVERIFY(evaluate(page.view.get(), QStringLiteral("document.querySelectorAll('mjx-container').length")).toInt() >= 4);
        QVERIFY(evaluate(page.view.get(), QStringLiteral("!!document.querySelector('.chemistry svg')")).toBool());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in a source file: its
// generated code needs the class definition, which no header offers.
VELQUOR_TEST_MAIN(TestEditorPage)
#include "tst_editorpage.moc"
