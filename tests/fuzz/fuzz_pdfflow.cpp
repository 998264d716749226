// The conversion flow of a PDF on the service, as the PDF list and the
// Convert-PDF panel run it, against answers of any content: the PDF's record,
// its poll, the conversion's lookup, creation and poll, and the output. The
// job ends (done, failed, or still polling when the input's time is up),
// reports a download only with the bytes the service sent, and asks the
// service only at its own address.
//
// Input: the format (one byte), then up to three bodies split at zero bytes:
// the PDF's answer (its "pdf" record starts the job; every poll gets it),
// the conversion answer (lookup, creation and poll) and the output file.

#include "fuzzsupport.h"

#include "pdfconversionjob.h"
#include "velquorconversionoutput.h"
#include "provider.h"
#include "standinservice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTimer>

#include <cstdlib>

namespace {

const char* const kFormats[] = {"docx", "tex.zip", "md", "vmd", "overleaf", "pdf"};
const QString kToken = QStringLiteral("fuzz-token");

// The answers of the current input, read by the stand-in's thread.
struct Answers
{
    QMutex lock;
    QByteArray pdf;
    QByteArray conversion;
    QByteArray output;
};

Answers& answers()
{
    static Answers current;
    return current;
}

standin::Reply answer(QByteArray Answers::*member)
{
    QMutexLocker locker(&answers().lock);
    return standin::Reply::raw(200, answers().*member, "application/json");
}

standin::StandinService& service()
{
    static standin::StandinService* running = [] {
        auto* made = new standin::StandinService; // lives as long as the process
        made->route("GET", "/v1/pdfs/{id}", [](const standin::RecordedRequest&) { return answer(&Answers::pdf); });
        made->route("GET", "/v1/conversions/{id}",
                    [](const standin::RecordedRequest&) { return answer(&Answers::conversion); });
        made->route("POST", "/v1/conversions",
                    [](const standin::RecordedRequest&) { return answer(&Answers::conversion); });
        made->route("GET", "/v1/output/{name}", [](const standin::RecordedRequest&) {
            QMutexLocker locker(&answers().lock);
            return standin::Reply::raw(200, answers().output, "application/octet-stream");
        });
        made->start();
        return made;
    }();
    return *running;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    // The job asks the service's address, read once: a stand-in of this
    // process that answers from the input.
    qputenv("VELQUOR_GATEWAY_URL", service().url().toString().toUtf8());
    VelquorAPI::Provider::instance()->setToken(kToken);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LLVMFuzzerInitialize(nullptr, nullptr);
    fuzz::InputReader input(data, size);
    const QString format = QString::fromLatin1(kFormats[input.byte() % 6]);
    const QList<QByteArray> bodies = input.rest().split('\0');
    {
        QMutexLocker locker(&answers().lock);
        answers().pdf = bodies.value(0);
        answers().conversion = bodies.value(1);
        answers().output = bodies.value(2);
    }
    const VelquorPDFPtr pdf =
        VelquorPDF::fromJson(QJsonDocument::fromJson(bodies.value(0)).object().value(QStringLiteral("pdf")).toObject());
    if (!pdf)
        return 0;
    service().clearRequests();

    PdfConversionJob job(QStringLiteral("FuzzRow"));
    job.setRepollInterval(1);
    // The file each result was written to, read as it is handed over.
    QList<QByteArray> downloaded;
    QObject::connect(&job, &PdfConversionJob::downloaded, [&downloaded](const VelquorConversionOutputPtr& output) {
        QFile file(output && output->isValid() ? output->path() : QString());
        downloaded << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)"));
    });
    job.setPdf(pdf);
    job.start(format);
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    QObject::connect(&job, &PdfConversionJob::statusRefreshed, &loop, [&] {
        if (!job.isProcessing())
            loop.quit();
    });
    if (job.isProcessing())
        loop.exec();
    const PdfConversionStatus status = job.status();
    job.reset();
    // A request the job gave up on may still be answered as the process
    // ends, by then with Qt's own statics gone (the stand-in matches its
    // routes with them): the service stops first. Asked once an input has
    // been answered, so that it comes before their end.
    static const bool stopsAtExit = std::atexit([] { service().stop(); }) == 0;
    Q_UNUSED(stopsAtExit);

    if (status == DownloadCompleted)
        FUZZ_CHECK(downloaded.count() == 1);
    FUZZ_CHECK(downloaded.count() <= 1);
    for (const QByteArray& result : qAsConst(downloaded))
        FUZZ_CHECK(result == bodies.value(2));
    for (const standin::RecordedRequest& request : service().requests())
        FUZZ_CHECK(request.header("authorization") == "Bearer " + kToken.toUtf8());
    return 0;
}
