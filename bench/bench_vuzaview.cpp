// The vuza view on the real result editor page, already loaded, in a host
// that answers its size requests as the main window does:
// - from showVuza until the rows are built and the view is sized (the
//   page's formats handled, the render applied and UpdateSize answered),
//   for a display equation and for a 5 x 5 tabular, each shown many times
//   (two vuzas of a kind in turn, so every show renders);
// - the stalls of the GUI thread meanwhile, while the page produces the
//   formats: from the dispatcher's awake to its next aboutToBlock.
// Targets: under 50 ms a show; no stall over 16 ms. Each figure is given in
// wall-clock time and in the GUI thread's CPU time: on a busy machine the
// wall clock also counts the time the thread waits for a core, and the page's
// own work runs in the web engine's processes.
//
// Run: QT_NO_GLIB=1 build/bench/bench_vuzaview (the stalls are measured with
// the plain Unix event dispatcher, which signals awake after each wait and
// aboutToBlock before the next; the GLib one signals aboutToBlock before it
// dispatches the work of an iteration). The first shows of each kind warm
// the page up and are not counted.
#include "editorpage.h"
#include "metatypes.h"
#include "settingskeys.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>

namespace {

constexpr int kWarmUp = 3;
constexpr int kShows = 30;

QString tabular(int seed)
{
    QString text = QStringLiteral("\\begin{tabular}{|c|c|c|c|c|}\n\\hline\n");
    for (int row = 0; row < 5; ++row) {
        QStringList cells;
        for (int column = 0; column < 5; ++column)
            cells.append(QStringLiteral("$x_{%1%2}^{%3}$").arg(row).arg(column).arg(seed));
        text += cells.join(QStringLiteral(" & ")) + QStringLiteral(" \\\\\n\\hline\n");
    }
    return text + QStringLiteral("\\end{tabular}");
}

QString displayEquation(int seed)
{
    return QStringLiteral("\\int_0^{%1} x^2 \\, dx = \\frac{%1^3}{3}").arg(seed);
}

// CPU time the calling thread has used: unlike the wall clock it doesn't
// grow while the thread waits for a core on a busy machine.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const QVector<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

class BenchVuzaView : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager network;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;
    std::unique_ptr<QWidget> host;
    VuzaViewFrame* view = nullptr;
    int serial = 0;
    int sizeRequests = 0;

    VelquorVuzaPtr addVuza(const QString& latex, const QString& text)
    {
        ++serial;
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("bench-%1").arg(serial), 1767225600 + serial,
                                                  1767225600 + serial);
        vuza->latex = latex;
        vuza->text = text;
        vuza->confidence = 0.9;
        history->addVuza(vuza, true);
        return vuza;
    }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        settings::kAutocopyVuza.setValue(false);
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        history = std::make_unique<VuzasController>(nullptr, &network);
        search = std::make_unique<VuzasController>(nullptr, &network);
        switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new VuzaViewFrame(switcher.get(), host.get(), utils::editorPageUrl());
        layout->addWidget(view);
        // Answered as the main window does: it clears the flag.
        connect(view, &VuzaViewFrame::UpdateSize, this, [this](QSize, QSize, bool* pending) {
            ++sizeRequests;
            if (pending)
                *pending = false;
        });
        host->resize(900, 760);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 30000);
        if (QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className()).contains("Glib"))
            qWarning() << "The GLib event dispatcher hides the work of each iteration: run with QT_NO_GLIB=1";
    }

    void cleanupTestCase()
    {
        host.reset();
        switcher.reset();
    }

    void showVuza_data()
    {
        QTest::addColumn<bool>("table");
        QTest::newRow("display equation") << false;
        QTest::newRow("5 x 5 tabular") << true;
    }

    void showVuza()
    {
        QFETCH(bool, table);
        // Two vuzas of the kind, shown in turn.
        VelquorVuzaPtr vuzas[2];
        for (int i = 0; i < 2; ++i) {
            const QString latex = table ? QString() : displayEquation(i + 2);
            const QString text = table ? tabular(i + 2) : QStringLiteral("$$%1$$").arg(latex);
            vuzas[i] = addVuza(latex, text);
        }

        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QElapsedTimer stall;
        qint64 stallCpuStart = 0;
        QVector<double> stalls, stallsCpu;
        bool awake = false;
        bool measuring = false;
        auto onAwake = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [&] {
            if (measuring && !awake) {
                awake = true;
                stall.start();
                stallCpuStart = threadCpuNs();
            }
        });
        auto onBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [&] {
            if (awake) {
                stalls.append(stall.nsecsElapsed() / 1e6);
                stallsCpu.append((threadCpuNs() - stallCpuStart) / 1e6);
                awake = false;
            }
        });

        QVector<double> shows, showsCpu, sizedAt, formatsAt;
        for (int i = 0; i < kWarmUp + kShows; ++i) {
            const VelquorVuzaPtr vuza = vuzas[i % 2];
            const int requestsBefore = sizeRequests;
            const bool counted = i >= kWarmUp;
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = threadCpuNs();
            measuring = counted;
            view->showVuza(vuza);
            auto shown = [&] {
                return view->currentVuzaId() == vuza->id && view->hasFormatsReceived() &&
                       !view->resultBridge()->isBusy() && sizeRequests > requestsBefore;
            };
            // Each wait blocks in the dispatcher until the next event; the
            // deadline timer wakes it when nothing comes.
            QTimer deadline;
            deadline.start(10000);
            double sized = -1;
            double formats = -1;
            while (!shown() && deadline.isActive()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (sized < 0 && sizeRequests > requestsBefore)
                    sized = timer.nsecsElapsed() / 1e6;
                if (formats < 0 && view->currentVuzaId() == vuza->id && view->hasFormatsReceived())
                    formats = timer.nsecsElapsed() / 1e6;
            }
            const double elapsed = timer.nsecsElapsed() / 1e6;
            const double elapsedCpu = (threadCpuNs() - cpuStart) / 1e6;
            measuring = false;
            awake = false;
            QVERIFY2(shown(), qPrintable(QStringLiteral("show %1 did not finish").arg(i)));
            if (counted) {
                shows.append(elapsed);
                showsCpu.append(elapsedCpu);
                sizedAt.append(sized);
                formatsAt.append(formats);
            }
            // Let the page settle before the next show.
            QTest::qWait(20);
        }
        disconnect(onAwake);
        disconnect(onBlock);

        const int over = int(std::count_if(stalls.begin(), stalls.end(), [](double ms) { return ms > 16.0; }));
        qInfo().noquote() << QTest::currentDataTag() << "showVuza to rows shown and sized: median"
                          << QString::number(median(shows), 'f', 1) << "ms, max"
                          << QString::number(maximum(shows), 'f', 1) << "ms over" << shows.size()
                          << "shows (target under 50 ms)";
        qInfo().noquote() << QTest::currentDataTag() << "  GUI-thread CPU time of a show: median"
                          << QString::number(median(showsCpu), 'f', 1) << "ms, max"
                          << QString::number(maximum(showsCpu), 'f', 1) << "ms";
        qInfo().noquote() << QTest::currentDataTag() << "  of which: view sized after, median"
                          << QString::number(median(sizedAt), 'f', 1) << "ms; rows built after, median"
                          << QString::number(median(formatsAt), 'f', 1) << "ms";
        qInfo().noquote() << QTest::currentDataTag() << "GUI stalls meanwhile: median"
                          << QString::number(median(stalls), 'f', 2) << "ms, max"
                          << QString::number(maximum(stalls), 'f', 1) << "ms," << over << "of" << stalls.size()
                          << "over 16 ms (target none)";
        const int overCpu =
            int(std::count_if(stallsCpu.begin(), stallsCpu.end(), [](double ms) { return ms > 16.0; }));
        qInfo().noquote() << QTest::currentDataTag() << "  the same stalls in GUI-thread CPU time: median"
                          << QString::number(median(stallsCpu), 'f', 2) << "ms, max"
                          << QString::number(maximum(stallsCpu), 'f', 1) << "ms," << overCpu << "over 16 ms";
        QVERIFY(!shows.isEmpty());
    }
};

VELQUOR_TEST_MAIN(BenchVuzaView)
#include "bench_vuzaview.moc"
