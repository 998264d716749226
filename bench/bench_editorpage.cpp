// The result editor page's renders in the program's own web engine (the
// Chromium of Qt WebEngine 5.15, with the switches the program starts it
// with), on the inputs of the page's Node benchmark (the editor's
// bench/cases.js, handed to the loaded page): for each case, the render
// (setText, the content laid out and measured) and its formats (getFormats)
// timed inside the page, and the same two calls timed from here as the
// program makes them (the script handed over, its answer back). Each input
// is new to the page (the cases' seeds), as a result met for the first time.
// Targets: a 5 x 5 table of formulas under 20 ms median including its
// formats, a 5 x 5 table of numbers under 10 ms (the tables' targets are
// the cases' own); every input within the page's bounds under 500 ms. The load
// average is given before and after. Beside each case: the median time the
// engine takes to parse and lay out the HTML the render showed (laid in
// again after the timed calls), and its size, which tell the engine's share
// of a render from the script's.
//
// Then what the page keeps of the results it rendered: its script's heap
// over many new results of one shape.
//
// Then the first tables a user meets after a start: on pages loaded anew
// that rendered only what the result view's page renders once loaded (its
// warm-up texts), the 5 x 5 table, new to the page, three times in a row.
// The script engine runs the table's code slower until it has run it a
// number of times, which the medians above, taken after as many renders,
// do not show.
//
// Then the chemistry module, as the first structure after a start reads
// it (nothing reads it ahead): how long until the page has drawn the
// structure, the next structure drawn, the same for a second page (as the
// picture page, in the same renderer process), and what the reading and
// compiling cost the program and its web engine's processes: CPU time from
// the first structure until 10 s after the second page's, and PSS then
// against before.
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a build/bench/bench_editorpage
#include "benchfigures.h"
#include "processtree.h"
#include "editorpage.h"
#include "pagescript.h"
#include "testmain.h"
#include "vuzaviewrules.h"
#include "webengineflags.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineView>

#include <algorithm>

using namespace benchfigures;
using namespace processtree;

namespace {

constexpr int kAnyInputTargetMs = 500;
constexpr int kWarmUps = 200;

double maximum(const QVector<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The format options the vuza view gives, every format on.
const char kOptions[] = "{include_mathml_word: true, include_mathml: true, include_asciimath: true, "
                        "include_latex: false, include_svg: true, include_table_html: true, include_tsv: true, "
                        "include_csv: true, include_smiles: true}";

// Lays the page's shown HTML in again: [parse ms, layout ms, characters].
const char kShownAgain[] =
    "(function () { const shown = document.getElementById('preview-content'); "
    "const content = document.getElementById('content'); const html = shown.innerHTML; "
    "shown.innerHTML = ''; content.getBoundingClientRect(); const t = performance.now(); "
    "shown.innerHTML = html; const parsed = performance.now(); content.getBoundingClientRect(); "
    "content.scrollWidth; return [parsed - t, performance.now() - parsed, html.length]; })()";

} // namespace

class BenchEditorPage : public QObject
{
    Q_OBJECT

private:
    QWebEngineView* view = nullptr;
    QString casesScript;
    int seed = 1000;

    QVariant run(const QString& script) { return evaluate(view, script); }

    // The view on screen at that size with the editor page loaded and ready.
    static bool showEditorPage(QWebEngineView* page, const QSize& size)
    {
        page->resize(size);
        page->show();
        if (!QTest::qWaitForWindowExposed(page))
            return false;
        page->load(utils::editorPageUrl());
        return QTest::qWaitFor([page] { return page->title() == QLatin1String("velquor-editor-ready"); }, 60000);
    }

private slots:
    void initTestCase()
    {
        qInfo("load average before: %s", qPrintable(loadAverage()));
        view = new QWebEngineView;
        QVERIFY(showEditorPage(view, QSize(960, 700)));
        QFile cases(QStringLiteral(EDITOR_BENCH_CASES));
        QVERIFY2(cases.open(QIODevice::ReadOnly), EDITOR_BENCH_CASES);
        casesScript = QString::fromUtf8(cases.readAll()) + QStringLiteral(";0");
        run(casesScript);
        QCOMPARE(run(QStringLiteral("globalThis.renderBenchCases.length > 0")).toBool(), true);
        // As the Node benchmark: the engines meet the shapes first.
        run(QStringLiteral("for (let i = 0; i < %1; ++i) { window.setText(globalThis.renderBenchWarmUp(i), 'left', %2, "
                           "{copyButtonEnabled: true}); window.getFormats(); } 0")
                .arg(kWarmUps)
                .arg(QLatin1String(kOptions)));
    }

    void cleanupTestCase()
    {
        delete view;
        qInfo("load average after: %s", qPrintable(loadAverage()));
    }

    // First, while the page has rendered no more than its warm-up: the
    // memory the module takes is not mixed with what the renders leave.
    void chemistryModule()
    {
        const qint64 pid = QCoreApplication::applicationPid();
        const double pssBefore = treePssMb(pid);
        const double cpuBefore = treeCpuMs(pid);
        QWebEngineView second;
        QVERIFY(showEditorPage(&second, view->size()));
        qInfo("%-38s %12s %24s", "page", "drawn after", "next structure in page");
        for (QWebEngineView* page : {view, &second}) {
            QElapsedTimer timer;
            timer.start();
            const bool pending = evaluate(page, QStringLiteral("window.setText('```smiles\\nCC(=O)Oc1ccccc1C(=O)O\\n```', "
                                                               "'left', {}, {})[1].chemistryPending === true"))
                                     .toBool();
            QVERIFY2(pending, "the module was read before the first structure");
            QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("velquor-editor-chemistry-ready"), 60000);
            const double ready = timer.nsecsElapsed() / 1e6;
            const double next = evaluate(page, QStringLiteral("(function () { const t = performance.now(); "
                                                              "window.setText('```smiles\\nc1ccccc1O\\n```', 'left', "
                                                              "{}, {}); return performance.now() - t; })()"))
                                    .toDouble();
            qInfo("%-38s %9.0f ms %21.1f ms", page == view ? "first page" : "second page (same renderer)", ready,
                  next);
        }
        QTest::qWait(10000); // the engine's work after the module is ready is what is measured here
        qInfo("reading and compiling the module: %.0f ms of CPU, PSS %.1f MB more (%.1f MB in all); load %s",
              treeCpuMs(pid) - cpuBefore, treePssMb(pid) - pssBefore, treePssMb(pid), qPrintable(loadAverage()));
    }

    void renders()
    {
        const QJsonArray cases = QJsonDocument::fromJson(
                                     run(QStringLiteral("JSON.stringify(globalThis.renderBenchCases.map((c) => "
                                                        "({name: c.name, sizes: c.sizes, runs: c.runs, target: c.target})))"))
                                         .toString()
                                         .toUtf8())
                                     .array();
        QVERIFY(!cases.isEmpty());
        qInfo("%-38s %8s %21s %21s %21s %24s  result", "case", "size", "in page: median", "max",
              "from the program: max", "shown: parse+layout, KB");
        bool missed = false;
        for (int index = 0; index < cases.size(); ++index) {
            const QJsonObject c = cases.at(index).toObject();
            const QString name = c.value(QStringLiteral("name")).toString();
            const bool table = name.startsWith(QStringLiteral("5x5 table"));
            const double tableTargetMs = c.value(QStringLiteral("target")).toDouble();
            for (const QJsonValue& sizeValue : c.value(QStringLiteral("sizes")).toArray()) {
                const int size = sizeValue.toInt();
                QVector<double> inPage, renderInPage, formatsInPage, roundTrip, parseInPage, layoutInPage;
                double shownKb = 0;
                QString state;
                for (int runIndex = 0; runIndex < c.value(QStringLiteral("runs")).toInt(); ++runIndex) {
                    ++seed;
                    // The input is made in the page first, on its own.
                    run(QStringLiteral("globalThis.benchInput = globalThis.renderBenchCases[%1].make(%2, %3); 0")
                            .arg(index)
                            .arg(size)
                            .arg(seed));
                    // As the program does: one script for the render, one
                    // for the formats, each timed inside and outside.
                    QElapsedTimer timer;
                    timer.start();
                    const QVariantList rendered =
                        run(QStringLiteral("(function () { const t = performance.now(); const v = "
                                           "window.setText(globalThis.benchInput, 'left', %1, {copyButtonEnabled: "
                                           "true}); return [performance.now() - t, v[0], v[1].width]; })()")
                                .arg(QLatin1String(kOptions)))
                            .toList();
                    const QVariantList formats = run(QStringLiteral(
                                                         "(function () { const t = performance.now(); const f = "
                                                         "window.getFormats(); return [performance.now() - t, "
                                                         "f.length]; })()"))
                                                     .toList();
                    roundTrip << timer.nsecsElapsed() / 1e6;
                    // Where the engine's time goes: the shown HTML laid in
                    // again on an empty page, its parse and its layout
                    // timed apart (after the timed calls, so they are not
                    // slowed by it).
                    const QVariantList shown = run(QString::fromLatin1(kShownAgain)).toList();
                    if (shown.size() == 3) {
                        parseInPage << shown.at(0).toDouble();
                        layoutInPage << shown.at(1).toDouble();
                        shownKb = shown.at(2).toDouble() / 1024;
                    }
                    QVERIFY2(rendered.size() == 3 && formats.size() == 2, qPrintable(name));
                    renderInPage << rendered.at(0).toDouble();
                    formatsInPage << formats.at(0).toDouble();
                    inPage << rendered.at(0).toDouble() + formats.at(0).toDouble();
                    state = rendered.at(1).toBool() ? QStringLiteral("invalid or shown as source")
                                                    : QStringLiteral("typeset");
                }
                const double worst = std::max(maximum(inPage), maximum(roundTrip));
                QString verdict;
                if (table && median(inPage) > tableTargetMs)
                    verdict = QStringLiteral("  MISSED (median %1 ms)").arg(tableTargetMs);
                else if (worst > kAnyInputTargetMs)
                    verdict = QStringLiteral("  MISSED (%1 ms)").arg(kAnyInputTargetMs);
                missed = missed || !verdict.isEmpty();
                qInfo("%-38s %8d %9.1f ms (%4.1f+%4.1f) %11.1f ms %19.1f ms %6.1f+%5.1f ms %6.0f KB  %s%s",
                      qPrintable(name), size, median(inPage), median(renderInPage), median(formatsInPage),
                      maximum(inPage), maximum(roundTrip), median(parseInPage), median(layoutInPage), shownKb,
                      qPrintable(state), qPrintable(verdict));
            }
        }
        if (missed)
            qWarning("a target was missed");
    }

    // The first three 5 x 5 tables on each of a few pages that met only
    // the result page's own warm-up, as after a start.
    void firstTablesAfterAStart()
    {
        constexpr int kPages = 5;
        constexpr int kTables = 3;
        QVector<QVector<double>> times(kTables);
        for (int pageIndex = 0; pageIndex < kPages; ++pageIndex) {
            QWebEngineView page;
            QVERIFY(showEditorPage(&page, view->size()));
            evaluate(&page, casesScript);
            // As the result view's page warms up: each text once, then an
            // empty page.
            for (const QString& text : vuzaview::pageWarmUpTexts()) {
                const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
                evaluate(&page, QStringLiteral("window.setText(%1[0], 'left', %2, {copyButtonEnabled: true}); "
                                               "window.getFormats(); 0")
                                    .arg(quoted, QLatin1String(kOptions)));
            }
            evaluate(&page, QStringLiteral("window.setText('', 'left'); 0"));
            for (int table = 0; table < kTables; ++table) {
                ++seed;
                const QVariant took = evaluate(
                    &page, QStringLiteral("(function () { const c = globalThis.renderBenchCases.find((c) => "
                                          "c.name.startsWith('5x5 table')); const text = c.make(1, %1); const t = "
                                          "performance.now(); window.setText(text, 'left', %2, {copyButtonEnabled: "
                                          "true}); window.getFormats(); return performance.now() - t; })()")
                               .arg(seed)
                               .arg(QLatin1String(kOptions)));
                QVERIFY(took.isValid());
                times[table] << took.toDouble();
            }
        }
        for (int table = 0; table < kTables; ++table)
            qInfo("5x5 table, the %s after the warm-up: median %.1f ms, max %.1f ms over %d new pages",
                  table == 0 ? "first" : table == 1 ? "second" : "third", median(times[table]), maximum(times[table]),
                  kPages);
        qInfo("load %s", qPrintable(loadAverage()));
    }

    // What the page keeps of the results it rendered: its script's heap,
    // collected, after so many new results of one shape, half-way and at
    // the end (a day's captures are each new to the page). Target: levelled
    // off, no more than a few megabytes from the middle to the end.
    void rememberedConversions_data()
    {
        QTest::addColumn<QString>("make"); // a script of the seed giving the text
        QTest::addColumn<int>("results");
        QTest::newRow("the stand-in's display formula")
            << QStringLiteral(R"((n) => String.raw`\[ \int_{0}^{\infty} e^{-${n} x^{2}} d x=\frac{\sqrt{\pi}}{2 \sqrt{${n}}} \]`)")
            << 600;
        QTest::newRow("a 2.4 KB display formula")
            << QStringLiteral("(n) => globalThis.renderBenchCases[2].make(2400, n)") << 200;
    }

    void rememberedConversions()
    {
        QFETCH(QString, make);
        QFETCH(int, results);
        const QString heap = QStringLiteral("(gc(), performance.memory.usedJSHeapSize / 1048576)");
        run(QStringLiteral("globalThis.benchMake = %1; 0").arg(make));
        const double before = run(heap).toDouble();
        QVector<double> after;
        for (int done = 0; done < results;) {
            // A few at a time: each script answers within the wait.
            ++seed;
            const QVariant rendered = run(QStringLiteral("(function () { for (let i = 0; i < 10; ++i) { "
                                                         "window.setText(globalThis.benchMake(%1 * 100 + i), 'left', "
                                                         "%2, {copyButtonEnabled: true}); window.getFormats(); } "
                                                         "return true; })()")
                                              .arg(seed)
                                              .arg(QLatin1String(kOptions)));
            QVERIFY(rendered.toBool());
            done += 10;
            if (done == results / 2 || done == results)
                after << run(heap).toDouble();
        }
        qInfo("script heap %.1f MB before, %.1f MB more after %d new results, %.1f MB more after %d (%.1f MB from "
              "the middle to the end); load %s",
              before, after.at(0) - before, results / 2, after.at(1) - before, results, after.at(1) - after.at(0),
              qPrintable(loadAverage()));
    }

public:
    BenchEditorPage()
    {
        // The engine as the program starts it, its script heap read exactly.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", startup::withOwnPageFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                                                  + " --enable-precise-memory-info");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
};

VELQUOR_TEST_MAIN(BenchEditorPage)
#include "bench_editorpage.moc"
