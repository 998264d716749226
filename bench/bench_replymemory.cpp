// Peak resident memory while the program reads a hostile answer of 400 MB:
// a JSON answer sent plain, the same as a gzip stream of a few hundred
// kilobytes that unpacks to 400 MB, a 400 MB "picture", a 400 MB
// conversion output typed as JSON, and a 400 MB output of a PDF conversion
// run in the Convert-PDF panel and saved into the PDF downloads folder; the
// plain ones chunked, with no announced length. The plain answer also comes while the GUI thread is busy. Each case runs in a fresh process of its
// own, against the stand-in in that process, through the program's own
// network access manager; it reports the resident memory when idle, the
// peak while reading (VmHWM) and what stays after the answer was dropped.
//
// Run: build-<name>/bench/bench_replymemory
#include "benchfigures.h"
#include "documentarea.h"
#include "getconversionoutputrequest.h"
#include "getuserrequest.h"
#include "imagedownloader.h"
#include "pdfconverterframe.h"
#include "pdfconverteritemframe.h"
#include "peakresident.h"
#include "provider.h"
#include "settingskeys.h"
#include "standinsession.h"
#include "testmain.h"
#include "tilewidth.h"
#include "vuzalistarea.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr qint64 kAnswerBytes = qint64(400) * 1024 * 1024;

enum class Answer { JsonPlain, JsonPlainBusy, JsonGzip, Picture, JsonTypedOutput, PdfOutputSaved };

// A PDF converted to Markdown in the Convert-PDF panel, whose output the
// service answers with 400 MB: the run ends when the panel has saved it
// into the PDF downloads folder. True when the whole output is there.
bool convertAndSave(const QString& token, standin::StandinService& service, standin::ServiceState& state,
                    const standin::Fault& fault)
{
    VelquorAPI::Provider::instance()->setToken(token);
    {
        auto guard = state.lock();
        auto& area = state.area<standin::DocumentArea>();
        area.pollsUntilPdfCompleted = 0;
        area.pollsUntilConversionCompleted = 0;
    }
    service.setFault(QStringLiteral("GET"), QStringLiteral("/v1/conversions/{id}/outputs/{format}"), fault);
    QTemporaryDir folder;
    const QString downloads = folder.filePath(QStringLiteral("downloads"));
    settings::kPdfDownloadsFolder.setValue(downloads);
    settings::kAskPdfDownloadsFolder.setValue(false);
    settings::kOpenPdfDownloadsFolder.setValue(false);
    const QString pdf = folder.filePath(QStringLiteral("paper.pdf"));
    QFile file(pdf);
    if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n" + QByteArray(2000, 'x')) < 0)
        return false;
    file.close();

    PdfConverterFrame panel;
    panel.setRepollInterval(50);
    panel.addFiles({pdf});
    PdfConverterItemFrame* row = panel.items().value(0);
    if (!row || !QTest::qWaitFor([&] { return !row->isProcessing() && !row->isCheckingExistingPdf(); }, 60000))
        return false;
    panel.onConvertAndDownloadClicked(); // "md", the first format
    const QString saved = downloads + QStringLiteral("/paper.md");
    return QTest::qWaitFor([&] { return !panel.isAnyRowBusy() && row->status() == DownloadCompleted; }, 600000)
        && QTest::qWaitFor([&] { return QFileInfo(saved).size() == kAnswerBytes; }, 600000);
}

// Sends the one request of the case and waits until it has ended.
bool readAnswer(Answer answer, standin::StandinService& service, standin::ServiceState& state)
{
    QNetworkAccessManager* network = VelquorAPI::Provider::instance()->networkAccessManager();
    const auto account = state.addAccount(QStringLiteral("bench@velquor.example"), QStringLiteral("pw"));
    const QString token = state.issueToken(account.id);
    standin::Fault fault;
    fault.fillerBytes = kAnswerBytes;
    fault.fillerGzip = answer == Answer::JsonGzip;
    if (answer == Answer::Picture) {
        {
            auto guard = state.lock();
            state.area<standin::VuzaListArea>().pictures.insert(QStringLiteral("/images/big/original.png"),
                                                                 standin::VuzaListArea::Picture{200, "x", "image/png"});
        }
        service.setFault(QStringLiteral("GET"), QStringLiteral("/images/{id}/{name}"), fault);
        TileWidth::setValue(300);
        QThread thread;
        auto* downloader = new ImageDownloader;
        downloader->setRetryDelay(600000);
        downloader->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(downloader, "download", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("big")),
                                  Q_ARG(QString, service.url().toString() + QStringLiteral("/images/big/original.png")),
                                  Q_ARG(bool, true));
        // Started, then ended: the downloader says so as it goes idle.
        QSignalSpy state(downloader, &ImageDownloader::syncStateChanged);
        const bool ended = state.wait(600000) && state.wait(600000);
        downloader->deleteLater();
        thread.quit();
        thread.wait();
        return ended;
    }
    if (answer == Answer::PdfOutputSaved)
        return convertAndSave(token, service, state, fault);
    if (answer == Answer::JsonTypedOutput) {
        service.route(QStringLiteral("GET"), QStringLiteral("/v1/outputs/big.docx"),
                      [](const standin::RecordedRequest&) { return standin::Reply::json(QJsonObject{}); });
        service.setFault(QStringLiteral("GET"), QStringLiteral("/v1/outputs/big.docx"), fault);
        VelquorAPI::GetConversionOutputRequest request(network, token);
        QSignalSpy finished(&request, &VelquorAPI::Request::finished);
        request.exec(QStringLiteral("/v1/outputs/big.docx"));
        return finished.wait(600000);
    }
    service.setFault(QStringLiteral("GET"), QStringLiteral("/v1/user"), fault);
    VelquorAPI::GetUserRequest request(network, token);
    QSignalSpy finished(&request, &VelquorAPI::Request::finished);
    request.exec();
    // A thread busy at start-up: two seconds without events while the
    // answer comes.
    if (answer == Answer::JsonPlainBusy)
        QThread::sleep(2);
    return finished.wait(600000);
}

int measure(Answer answer)
{
    standin::ServiceState state;
    standin::StandinService service;
    if (!startStandin(service, state, *VelquorAPI::Provider::instance()->networkAccessManager()))
        return 2;
    QCoreApplication::processEvents();
    peakresident::reset();
    const qint64 idle = qint64(peakresident::residentMb());
    if (!readAnswer(answer, service, state))
        return 3;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    printf("FIGURES idle=%lld peak=%lld after=%lld sent=%lld\n", idle, qint64(peakresident::peakMb()),
           qint64(peakresident::residentMb()), service.fillerBytesSent());
    fflush(stdout);
    return 0;
}

} // namespace

VELQUOR_CHILD_CASE(jsonPlain) { return measure(Answer::JsonPlain); }
VELQUOR_CHILD_CASE(jsonPlainBusy) { return measure(Answer::JsonPlainBusy); }
VELQUOR_CHILD_CASE(jsonGzip) { return measure(Answer::JsonGzip); }
VELQUOR_CHILD_CASE(picture) { return measure(Answer::Picture); }
VELQUOR_CHILD_CASE(jsonTypedOutput) { return measure(Answer::JsonTypedOutput); }
VELQUOR_CHILD_CASE(pdfOutputSaved) { return measure(Answer::PdfOutputSaved); }

class BenchReplyMemory : public QObject
{
    Q_OBJECT

private slots:
    void peakResidentMemory_data()
    {
        QTest::addColumn<QString>("childCase");
        QTest::newRow("400 MB JSON answer, plain") << "jsonPlain";
        QTest::newRow("400 MB JSON answer, plain, GUI thread busy for 2 s") << "jsonPlainBusy";
        QTest::newRow("400 MB JSON answer, gzip (about 400 KB sent)") << "jsonGzip";
        QTest::newRow("400 MB picture") << "picture";
        QTest::newRow("400 MB conversion output typed application/json") << "jsonTypedOutput";
        QTest::newRow("400 MB output of a PDF conversion, saved by the Convert-PDF panel") << "pdfOutputSaved";
    }

    void peakResidentMemory()
    {
        QFETCH(QString, childCase);
        const ChildResult result = ChildProcess::run(childCase, QProcessEnvironment::systemEnvironment(), 900000);
        QCOMPARE(result.exitCode, 0);
        const QRegularExpression figures(QStringLiteral("FIGURES idle=(\\d+) peak=(\\d+) after=(\\d+) sent=(\\d+)"));
        const QRegularExpressionMatch match = figures.match(QString::fromLatin1(result.output));
        QVERIFY2(match.hasMatch(), result.output.constData());
        const qint64 idle = match.captured(1).toLongLong();
        const qint64 peak = match.captured(2).toLongLong();
        qInfo().noquote() << QStringLiteral("%1: idle %2 MB, peak %3 MB (+%4 MB), after %5 MB; %6 bytes sent; load %7")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(idle)
                                 .arg(peak)
                                 .arg(peak - idle)
                                 .arg(match.captured(3))
                                 .arg(match.captured(4))
                                 .arg(benchfigures::loadAverage());
    }
};

VELQUOR_TEST_MAIN(BenchReplyMemory)
#include "bench_replymemory.moc"
