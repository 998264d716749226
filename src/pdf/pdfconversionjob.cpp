/*
 * Takes one PDF through the service as a chain of asynchronous requests: find or upload the PDF,
 * poll until it has been read, find or create a conversion, poll that, and download the output,
 * which can then go on to Overleaf. Each step sends a request, and the handler of its reply
 * chooses the next step. The job remembers the latest request as the current one; ending the job
 * forgets it, so that late answers are ignored. Both kinds of polling share one timer and one
 * memory of the last state seen.
 */
#include "pdfconversionjob.h"

#include "apihandler.h"
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "createconversionrequest.h"
#include "filemodes.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "getpdfrequest.h"
#include "getpdfsrequest.h"
#include "pdfresult.h"
#include "pdfsresult.h"
#include "provider.h"
#include "resultformat.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "signinsession.h"
#include "uploadfileresult.h"
#include "uploadfilerequest.h"
#include "uploadpdfrequest.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

#ifndef VELQUOR_OVERLEAF_HOST
#define VELQUOR_OVERLEAF_HOST "https://www.overleaf.example"
#endif

using namespace VelquorAPI;

namespace {

// Any other status, even an unknown one, counts as still running; the stall limit in
// pollAgainUnlessEnded() is what ends a job whose status never moves on.
bool isFailureStatus(const QString& status)
{
    return status == QLatin1String("error") || status == QLatin1String("failed");
}

// The status of the first format whose conversion failed; empty when none did.
QString failedConversionStatus(const VelquorConversion& conversion)
{
    for (const QString& status : conversion.conversionStatus) {
        if (isFailureStatus(status))
            return status;
    }
    return QString();
}

// What a poll found, to tell whether the service moved on since the last one.
QString conversionState(const VelquorConversion& conversion)
{
    QStringList parts;
    for (auto it = conversion.conversionStatus.constBegin(); it != conversion.conversionStatus.constEnd(); ++it)
        parts.append(it.key() + QLatin1Char('=') + it.value());
    // For example "conversion docx=processing,tex.zip=completed". The first word keeps this apart
    // from the "pdf ..." states, so that going from one kind of polling to the other starts a new
    // stall measurement.
    return QStringLiteral("conversion ") + parts.join(QLatin1Char(','));
}

} // namespace

const QString PdfConversionJob::kUploadTimeoutMessage = QStringLiteral(
    "The upload timed out. The PDF may be large or your connection slow. Please try again. If the issue persists "
    "please contact support.");

// Each step holds the handler's name for the log, the user's message with %1 for the cause, the
// log summary of a network error, and a flag for the upload. Only the upload step sets the flag,
// which turns on the limit signal and the special timeout text in handleFailure().
const PdfConversionJob::Step PdfConversionJob::kCheckStep{
    "onGetPdfsFinished", "Checking whether the service already has this PDF failed. %1",
    "Get PDFs failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kUploadStep{
    "onUploadPdfFinished", "Upload PDF failed. %1", "Upload PDF failed, net error: %1 %2", true};
const PdfConversionJob::Step PdfConversionJob::kPollPdfStep{
    "onPollPdfFinished", "Check available PDF conversions failed. %1", "Get PDF failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kLookupStep{
    "onGetConversionFinished", "PDF was uploaded, but getting conversion failed. %1",
    "Get conversion failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kCreateStep{
    "onCreateConversionFinished", "PDF was uploaded, but creating conversion failed. %1",
    "Create conversion failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kPollConversionStep{
    "onPollConversionFinished",
    "PDF was uploaded and conversion was created, but fetching conversion status failed. %1",
    "Poll conversion failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kDownloadStep{
    "onDownloadOutputFormatFinished",
    "PDF was uploaded and conversion was created, but downloading conversion result failed. %1",
    "Download conversion failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kOriginalStep{
    "onDownloadOriginalPdfFinished", "Downloading original PDF failed. %1",
    "Download original PDF failed, net error: %1 %2", false};
const PdfConversionJob::Step PdfConversionJob::kExportStep{
    "onUploadFileFinished",
    "PDF was uploaded and conversion was created, but uploading file to S3 for Overleaf failed. %1",
    "Upload file failed, net error: %1 %2", false};

PdfConversionJob::PdfConversionJob(const QString& logTag, QObject* parent)
    : QObject(parent)
    , m_logTag(logTag)
{
    // Each answer arms the timer anew, so a slow answer delays the next poll instead of letting
    // two overlap. The repeated polls pass false, which keeps the progress from jumping back to 20
    // or 60.
    m_repollTimer.setSingleShot(true);
    m_repollTimer.setInterval(kDefaultRepollIntervalMs);
    connect(&m_repollTimer, &QTimer::timeout, this, [this] {
        if (m_repoll == Repoll::Pdf)
            pollPdf(false);
        else
            pollConversion(false);
    });
}

void PdfConversionJob::setRepollInterval(int milliseconds)
{
    m_repollTimer.setInterval(milliseconds);
}

int PdfConversionJob::repollInterval() const
{
    return m_repollTimer.interval();
}

// Takes effect with the next upload. Zero or less leaves the request's own timeout alone, since
// uploadPdf() passes on only a positive value.
void PdfConversionJob::setUploadTransferTimeout(int milliseconds)
{
    m_uploadTransferTimeoutMs = milliseconds;
}

// ---- Operations -----------------------------------------------------------

void PdfConversionJob::setFile(const QString& path)
{
    // Comes first, so that an answer still on its way for the former file cannot change the state
    // set up below.
    endJob();
    // A file of exactly the limit is already too large. A missing file has size 0 and so passes
    // this test.
    m_fileSizeValid = QFileInfo(path).size() < kFileSizeLimit;
    m_errorText.clear();
    m_status = Idle;
    m_filePath = path;
    // Must be empty before the check below is sent: onGetPdfsFinished() takes an empty format to
    // mean that the user has only picked a file and no conversion is to follow.
    m_format.clear();
    m_exportToOverleaf = false;
    m_originalPdfJob = false;
    m_pdf.reset();
    m_conversion.reset();
    m_uploadAnyway = false;
    refresh();
    if (!path.isEmpty())
        checkExistingPdf();
}

// Sends nothing itself. With a PDF set, the next start() goes straight to polling it, without the
// check or the upload.
void PdfConversionJob::setPdf(const VelquorPDFPtr& pdf)
{
    endJob();
    m_errorText.clear();
    m_status = Idle;
    m_format.clear();
    m_exportToOverleaf = false;
    m_originalPdfJob = false;
    m_pdf = pdf;
    m_conversion.reset();
    refresh();
}

// Begins a run at the latest step the job can skip to: a known PDF is polled, otherwise the
// service is searched for one, and with "upload anyway" the file is sent at once. The conversion
// of an earlier run is kept, so getConversion() can take it up again.
void PdfConversionJob::start(const QString& formatKey)
{
    endJob();
    takeSession();
    // "overleaf" is a key of this job, not a format to ask for: the output requested is tex.zip,
    // and the flag makes onDownloadOutputFormatFinished() send it on.
    m_exportToOverleaf = formatKey == QLatin1String("overleaf");
    m_format = m_exportToOverleaf ? QStringLiteral("tex.zip") : formatKey;
    m_originalPdfJob = false;
    if (m_pdf)
        pollPdf(true);
    else if (!m_uploadAnyway)
        checkExistingPdf();
    else
        uploadPdf();
}

// Turns the stored state back into the key that start() was given; passing m_format alone would
// make an Overleaf export a plain tex.zip download.
void PdfConversionJob::retry()
{
    if (m_originalPdfJob)
        downloadOriginal();
    else
        start(m_exportToOverleaf ? QStringLiteral("overleaf") : m_format);
}

void PdfConversionJob::downloadOriginal()
{
    // Tested before endJob(), so that a call with nothing to download leaves a running job
    // undisturbed.
    if (!m_pdf || m_pdf->pdf.isEmpty())
        return;
    endJob();
    takeSession();
    m_format.clear();
    m_exportToOverleaf = false;
    m_originalPdfJob = true;
    setStatus(DownloadingFile);
    download(m_pdf->pdf, &PdfConversionJob::onDownloadOriginalPdfProgress,
             &PdfConversionJob::onDownloadOriginalPdfFinished);
}

void PdfConversionJob::setQueued()
{
    if (isProcessing())
        return;
    m_errorText.clear();
    setStatus(Queued);
}

// The PDF, the conversion and the format are kept, so retry() still knows what to run after this.
void PdfConversionJob::reset()
{
    endJob();
    m_status = Idle;
    m_errorText.clear();
    refresh();
}

void PdfConversionJob::setUploadAnyway(bool uploadAnyway)
{
    m_uploadAnyway = uploadAnyway;
}

void PdfConversionJob::forgetPdf()
{
    m_pdf.reset();
}

// Gives the path to download, or an empty text while there is none. The callers use that as their
// test of whether polling or converting is still needed. "vmd" can come from the PDF record
// itself, without a conversion; other formats need a conversion that has completed them.
QString PdfConversionJob::findOutputFormat() const
{
    if (m_format == QLatin1String("vmd") && m_pdf && m_pdf->outputFormats.contains(m_format))
        return m_pdf->outputFormats.value(m_format);
    if (m_conversion && m_conversion->isFormatCompleted(m_format))
        return m_conversion->outputFormats.value(m_format);
    return QString();
}

QByteArray PdfConversionJob::buildConversionOptions()
{
    QJsonObject options;
    options.insert(QStringLiteral("metadata"),
                   QJsonObject{{QStringLiteral("version"), utils::appVersion()},
                               {QStringLiteral("platform"), QSysInfo::prettyProductName()}});
    options.insert(QStringLiteral("include_equation_tags"), true);
    // The setting says to itemize and the option says not to, hence the negation.
    options.insert(QStringLiteral("disable_itemize"), !settings::kItemizeLists.value());

    const utils::ResultFormat resultFormat = utils::resultFormat();
    // Any other value leaves the option out of the request altogether.
    if (resultFormat.inlineDelim == 0)
        options.insert(QStringLiteral("math_inline_delimiters"), QJsonArray{QStringLiteral("$"), QStringLiteral("$")});
    else if (resultFormat.inlineDelim == 1)
        options.insert(QStringLiteral("math_inline_delimiters"),
                       QJsonArray{QStringLiteral("\\("), QStringLiteral("\\)")});

    // The rows are indexed by the setting's value, so their order must not change. A value of 1
    // picks the second row and gives \[ and \], each with a line break before and after it; the
    // range test keeps the index within the table.
    const char* const display[4][2] = {{"$$", "$$"},
                                       {"\\[", "\\]"},
                                       {"\\begin{equation*}", "\\end{equation*}"},
                                       {"\\begin{align*}", "\\end{align*}"}};
    if (resultFormat.blockDelim >= 0 && resultFormat.blockDelim <= 3) {
        const auto wrapped = [](const char* text) { return QStringLiteral("\n%1\n").arg(QLatin1String(text)); };
        options.insert(QStringLiteral("math_display_delimiters"),
                       QJsonArray{wrapped(display[resultFormat.blockDelim][0]),
                                  wrapped(display[resultFormat.blockDelim][1])});
    }
    return QJsonDocument(options).toJson();
}

QString PdfConversionJob::overleafImportUrl(const QString& exportedUrl)
{
    // Both values go in with one arg() call. Encoding turns "a/b" into "a%2Fb", and a second
    // chained arg() would take that "%2" for a place marker and damage the address.
    return QStringLiteral("%1/docs?vuza_uri=%2")
        .arg(QLatin1String(VELQUOR_OVERLEAF_HOST), QString::fromLatin1(QUrl::toPercentEncoding(exportedUrl)));
}

// ---- Steps ----------------------------------------------------------------

void PdfConversionJob::checkExistingPdf()
{
    // The search goes by file name alone, without the folder. A path without a name sends no
    // request and leaves the status as it was.
    const QString name = QFileInfo(m_filePath).fileName();
    if (m_filePath.isEmpty() || name.isEmpty())
        return;
    auto* request = Provider::instance()->createGetPdfsRequest(m_session);
    connect(request, &Request::finished, this, &PdfConversionJob::onGetPdfsFinished);
    track(request);
    request->exec(name, 1, QString());
    setStatus(CheckingExistingPdf);
}

void PdfConversionJob::uploadPdf()
{
    setStatus(UploadingPdf);
    // The check before this may have found the PDF on the service; it is then polled and the file
    // is not sent again.
    if (m_pdf) {
        pollPdf(true);
        return;
    }
    auto* request = Provider::instance()->createUploadPdfRequest(m_session);
    if (m_uploadTransferTimeoutMs > 0)
        request->setTransferTimeout(m_uploadTransferTimeoutMs);
    connect(request, &UploadPdfRequest::progress, this, &PdfConversionJob::onUploadPdfProgress);
    connect(request, &Request::finished, this, &PdfConversionJob::onUploadPdfFinished);
    track(request);
    request->exec(m_filePath, buildConversionOptions());
    setProgress(0);
}

// Entered for the first poll and again from the timer. A PDF already completed goes on without a
// request, and only the first poll sets the progress, so the later small steps are not undone.
void PdfConversionJob::pollPdf(bool first)
{
    setStatus(TextRecognition);
    if (!m_pdf) {
        fail(QStringLiteral("Conversion cancelled"));
        return;
    }
    if (m_pdf->isCompleted()) {
        continueWhenPdfCompleted();
        return;
    }
    auto* request = Provider::instance()->createGetPdfRequest(m_session);
    connect(request, &Request::finished, this, &PdfConversionJob::onPollPdfFinished);
    track(request);
    request->exec(m_pdf->id);
    if (first)
        setProgress(20);
}

// An output that is already at hand is downloaded directly; otherwise the conversion has to be
// found or made first.
void PdfConversionJob::continueWhenPdfCompleted()
{
    if (!findOutputFormat().isEmpty())
        downloadOutputFormat();
    else
        getConversion();
}

// Tries the cheapest way first: an output already there, then a conversion to this format still
// under way, then a new one or a lookup, depending on whether the PDF record lists any outputs.
void PdfConversionJob::getConversion()
{
    setStatus(TextRecognition);
    if (m_conversion && !findOutputFormat().isEmpty()) {
        downloadOutputFormat();
        return;
    }
    if (!m_pdf) {
        fail(QStringLiteral("Conversion cancelled"));
        return;
    }
    // A conversion to this format that the service made for an earlier try
    // of the job (one whose poll failed): it goes on, it is not made again.
    // One the service reported failed is made anew.
    if (m_conversion && m_conversion->conversionStatus.contains(m_format)
        && !isFailureStatus(m_conversion->conversionStatus.value(m_format))) {
        pollConversion(true);
        return;
    }
    // The PDF's conversion (kept under the PDF's id) exists once the record
    // lists an output of it; before that it is created, not looked up.
    if (m_pdf->outputFormats.isEmpty()) {
        createConversion();
        return;
    }
    auto* request = Provider::instance()->createGetConversionRequest(m_session);
    connect(request, &Request::finished, this, &PdfConversionJob::onGetConversionFinished);
    track(request);
    request->exec(m_pdf->id);
    setProgress(0);
}

void PdfConversionJob::createConversion()
{
    setStatus(ConvertingPdf);
    if (!m_pdf) {
        fail(QStringLiteral("Conversion cancelled"));
        return;
    }
    if (!findOutputFormat().isEmpty()) {
        downloadOutputFormat();
        return;
    }
    // Drops the former conversion, so that if this request fails, a retry does not take up the old
    // one.
    m_conversion.reset();
    const QString inputFile = m_pdf->inputFile;
    // Only the last extension is cut: "paper.v2.pdf" becomes "paper.v2", and a name without a dot
    // is sent whole.
    const int dot = inputFile.lastIndexOf(QLatin1Char('.'));
    auto* request = Provider::instance()->createCreateConversionRequest(m_session);
    connect(request, &Request::finished, this, &PdfConversionJob::onCreateConversionFinished);
    track(request);
    request->exec(m_pdf->id, dot < 0 ? inputFile : inputFile.left(dot), m_format);
    setProgress(40);
}

// The counterpart of pollPdf() for the conversion. The output is looked for before asking, so a
// conversion that arrives completed from its creation is downloaded without a single poll.
void PdfConversionJob::pollConversion(bool first)
{
    setStatus(ConvertingPdf);
    if (!m_conversion) {
        fail(QStringLiteral("Conversion cancelled"));
        return;
    }
    if (!findOutputFormat().isEmpty()) {
        downloadOutputFormat();
        return;
    }
    auto* request = Provider::instance()->createGetConversionRequest(m_session);
    connect(request, &Request::finished, this, &PdfConversionJob::onPollConversionFinished);
    track(request);
    request->exec(m_conversion->id);
    if (first)
        setProgress(60);
}

void PdfConversionJob::downloadOutputFormat()
{
    setStatus(DownloadingFile);
    const QString path = findOutputFormat();
    // Reached when the service calls the conversion completed but it holds no output for the
    // format asked for.
    if (path.isEmpty()) {
        fail(QStringLiteral("Output format is not found"));
        return;
    }
    download(path, &PdfConversionJob::onDownloadOutputFormatProgress,
             &PdfConversionJob::onDownloadOutputFormatFinished);
}

// Shared by the converted output and the original PDF. The handlers are passed in because the two
// differ in their messages and in what follows the download.
void PdfConversionJob::download(const QString& path, void (PdfConversionJob::*onProgress)(int),
                                void (PdfConversionJob::*onFinished)(ResultPtr))
{
    auto* request = Provider::instance()->createGetConversionOutputRequest(m_session);
    connect(request, &GetConversionOutputRequest::progress, this, onProgress);
    connect(request, &Request::finished, this, onFinished);
    track(request);
    // Written as it arrives beside where it is saved, to be moved there.
    const QString folder = settings::kPdfDownloadsFolder.value();
    // When the folder neither exists nor can be made, the request is sent without one and the job
    // still goes on.
    if (QFileInfo(folder).isDir() || utils::makeFolderFor(folder, utils::FileUse::UserDocument))
        request->setFolder(folder);
    request->exec(path);
    setProgress(80);
}

// ---- Replies --------------------------------------------------------------

void PdfConversionJob::onGetPdfsFinished(ResultPtr result)
{
    // An empty format means the check ran because a file was picked. Its failure then goes back to
    // Idle, while in a started run it ends the job as Failed.
    const PdfConversionStatus failureStatus = m_format.isEmpty() ? Idle : Failed;
    const auto pdfs = accept<PdfsResult>(result, kCheckStep, failureStatus);
    if (!pdfs)
        return;
    if (!pdfs->pdfs.isEmpty()) {
        m_pdf = pdfs->pdfs.first();
        if (m_format.isEmpty())
            emit existingPdfFound();
    }
    // In a run, uploadPdf() comes next even when a PDF was found, as it goes over to polling by
    // itself in that case.
    if (m_format.isEmpty())
        setStatus(Idle);
    else
        uploadPdf();
}

void PdfConversionJob::onUploadPdfProgress(int percent)
{
    if (!isCurrentSender())
        return;
    // Squeezes the upload into 0 to 19, just below the 20 of the first poll: 50 percent gives 9.5,
    // cut to 9.
    setProgress(static_cast<int>(percent / 100.0 * 19.0));
}

void PdfConversionJob::onUploadPdfFinished(ResultPtr result)
{
    const auto uploaded = accept<PdfResult>(result, kUploadStep, Failed);
    if (!uploaded)
        return;
    m_pdf = uploaded->pdf;
    pollPdf(true);
}

void PdfConversionJob::onPollPdfFinished(ResultPtr result)
{
    // Has to come before accept(), which would end the job on the same network error.
    if (pollAgainAfterPassingFailure(result, kPollPdfStep, Repoll::Pdf))
        return;
    const auto polled = accept<PdfResult>(result, kPollPdfStep, Failed);
    if (!polled)
        return;
    m_passingPollFailures = 0;
    m_pdf = polled->pdf;
    if (polled->isCompleted()) {
        continueWhenPdfCompleted();
        return;
    }
    const QString status = m_pdf ? m_pdf->status : QString();
    const QString failed = isFailureStatus(status) ? status : QString();
    // Creeps up by one with each poll and stops at 39, below the 40 that creating a conversion
    // sets. From 20, that takes 19 polls.
    if (pollAgainUnlessEnded(failed, QStringLiteral("The service could not read this PDF: it reports \"%1\"."),
                             QStringLiteral("pdf ") + status, Repoll::Pdf))
        setProgress(std::min(m_progress + 1, 39));
}

// Decides after a good answer whether to go on: a failed status or too long a time in one state
// ends the job, otherwise the timer is armed. True means another poll will follow, and only then
// may the caller move the progress, since fail() has set it to 100.
bool PdfConversionJob::pollAgainUnlessEnded(const QString& failedStatus, const QString& failureText,
                                            const QString& state, Repoll repoll)
{
    if (!failedStatus.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[%1]").arg(m_logTag) << "The service reports the job"
                             << failedStatus;
        fail(failureText.arg(failedStatus));
        return false;
    }
    // The clock starts when a state is first seen and is left alone while it lasts, so it measures
    // the whole standstill and not the gap between two polls. Any change of state starts it again.
    if (state != m_polledState || !m_polledStateSince.isValid()) {
        m_polledState = state;
        m_polledStateSince.start();
    } else if (m_polledStateSince.elapsed() >= m_stallLimitMs) {
        const qint64 elapsed = m_polledStateSince.elapsed();
        qWarning().noquote() << QStringLiteral("[%1]").arg(m_logTag) << "No change from the service for"
                             << elapsed << "ms:" << state;
        // Whole seconds are shown: 90500 ms reads as 90 s.
        fail(QStringLiteral("The service reported no change for %1 s, so the job was stopped. Please try again later.")
                 .arg(elapsed / 1000));
        return false;
    }
    repollAt(repoll);
    return true;
}

bool PdfConversionJob::pollAgainAfterPassingFailure(const ResultPtr& result, const Step& step, Repoll repoll)
{
    // Changes nothing when it returns false, so the caller can still hand the same result to
    // accept(). With a limit of 3, three failures in a row are asked again and the fourth goes
    // through as an ordinary failure; a good answer sets the count back to 0.
    if (!result || !isCurrentSender() || !result->netError.isPassing()
        || m_passingPollFailures >= kPassingPollFailures)
        return false;
    takeSender();
    // Said once for failures in a row; the last one, when they go on, ends
    // the job as any failure does.
    if (m_passingPollFailures++ == 0)
        qWarning().noquote() << logTag(step)
                             << result->netError.logLine(QString::fromLatin1(step.netSummary)) << "- asking again";
    repollAt(repoll);
    return true;
}

// Remembers which poll is due, as the one timer serves both; starting it while it runs begins the
// interval anew.
void PdfConversionJob::repollAt(Repoll repoll)
{
    m_repoll = repoll;
    m_repollTimer.start();
}

void PdfConversionJob::onGetConversionFinished(ResultPtr result)
{
    // A PDF without a conversion yet is answered with "unknown_conversion_id":
    // the conversion is created instead.
    if (sender() == m_currentRequest && result && !result->apiErrors.isEmpty()
        && result->apiErrors.first().id == QLatin1String("unknown_conversion_id")
        && std::dynamic_pointer_cast<ConversionResult>(result)) {
        takeSender();
        createConversion();
        return;
    }
    const auto found = accept<ConversionResult>(result, kLookupStep, Failed);
    if (!found)
        return;
    m_conversion = found->conversion;
    // The conversion found may have been made for other formats only. In that case a new one is
    // created for the format wanted.
    if (!findOutputFormat().isEmpty())
        downloadOutputFormat();
    else
        createConversion();
}

void PdfConversionJob::onCreateConversionFinished(ResultPtr result)
{
    const auto created = accept<ConversionResult>(result, kCreateStep, Failed);
    if (!created)
        return;
    m_conversion = created->conversion;
    setProgress(59);
    pollConversion(true);
}

void PdfConversionJob::onPollConversionFinished(ResultPtr result)
{
    if (pollAgainAfterPassingFailure(result, kPollConversionStep, Repoll::Conversion))
        return;
    const auto polled = accept<ConversionResult>(result, kPollConversionStep, Failed);
    if (!polled)
        return;
    m_passingPollFailures = 0;
    m_conversion = polled->conversion;
    if (polled->isCompleted()) {
        downloadOutputFormat();
        return;
    }
    const QString failed = m_conversion ? failedConversionStatus(*m_conversion) : QString();
    const QString state = m_conversion ? conversionState(*m_conversion) : QString();
    // The text is filled in two goes. Here %1 takes the format and %2 takes a literal "%1", so
    // "docx" gives a text with one place left, which pollAgainUnlessEnded() fills with the failed
    // status.
    if (pollAgainUnlessEnded(failed,
                             QStringLiteral("The service could not convert this PDF to %1: it reports \"%2\".")
                                 .arg(m_format, QStringLiteral("%1")),
                             state, Repoll::Conversion))
        setProgress(std::min(m_progress + 1, 79));
}

void PdfConversionJob::onDownloadOutputFormatProgress(int percent)
{
    if (!isCurrentSender())
        return;
    // Maps the download to 80 to 99: 50 percent gives 80 + 9 = 89. The full 100 comes only with
    // the final status.
    setProgress(80 + percent * 19 / 100);
}

void PdfConversionJob::onDownloadOutputFormatFinished(ResultPtr result)
{
    const auto output = accept<ConversionOutputResult>(result, kDownloadStep, Failed);
    if (!output)
        return;
    if (!output->output || !output->output->isValid()) {
        setStatus(Failed);
        return;
    }
    // For an export the download is not the end: the file is uploaded, and the job completes in
    // onUploadFileFinished() without emitting downloaded().
    if (m_exportToOverleaf) {
        auto* request = Provider::instance()->createUploadFileRequest(m_session);
        connect(request, &Request::finished, this, &PdfConversionJob::onUploadFileFinished);
        track(request);
        // Sent from its file, which stays until the upload has ended.
        m_exported = output->output;
        request->execFile(m_exported->path());
        return;
    }
    // Emitted before the status changes, so a listener has the file by the time it hears that the
    // download is completed.
    emit downloaded(output->output, m_format);
    setStatus(DownloadCompleted);
}

void PdfConversionJob::onDownloadOriginalPdfProgress(int percent)
{
    if (!isCurrentSender())
        return;
    setProgress(80 + percent * 19 / 100);
}

void PdfConversionJob::onDownloadOriginalPdfFinished(ResultPtr result)
{
    const auto output = accept<ConversionOutputResult>(result, kOriginalStep, Failed);
    if (!output)
        return;
    if (!output->output || !output->output->isValid()) {
        setStatus(Failed);
        return;
    }
    // The format is named outright, because downloadOriginal() has emptied m_format.
    emit downloaded(output->output, QStringLiteral("pdf"));
    setStatus(DownloadCompleted);
}

void PdfConversionJob::onUploadFileFinished(ResultPtr result)
{
    // Done before accept(), which may return early on a failure, so the file is let go however the
    // upload ended. A late answer from an earlier job must not do this, as the file held may then
    // belong to the present one.
    if (isCurrentSender())
        m_exported.reset();
    const auto uploaded = accept<UploadFileResult>(result, kExportStep, Failed);
    if (!uploaded)
        return;
    // Strict mode takes the address as built and does not try to correct its percent codes.
    QDesktopServices::openUrl(QUrl(overleafImportUrl(uploaded->url), QUrl::StrictMode));
    setStatus(DownloadCompleted);
}

// ---- Shared ---------------------------------------------------------------

void PdfConversionJob::endJob()
{
    // Requests under way are not aborted, only disowned: without a current request their answers
    // match nothing. The poll memory is cleared too, or a new job could be stopped for the
    // standstill of the last one. The status is left for the caller to set.
    m_repollTimer.stop();
    m_currentRequest = nullptr;
    m_exported.reset();
    m_polledState.clear();
    m_polledStateSince.invalidate();
    m_passingPollFailures = 0;
}

void PdfConversionJob::setStatus(PdfConversionStatus status)
{
    m_status = status;
    refresh();
}

// Resting and final states fix the progress at 0 or 100, Failed included; in the states between,
// each step sets its own. The progress signal therefore goes out before the status signal.
void PdfConversionJob::refresh()
{
    if (m_status == Idle || m_status == Queued)
        setProgress(0);
    else if (m_status == DownloadCompleted || m_status == Failed)
        setProgress(100);
    emit statusRefreshed();
}

void PdfConversionJob::setProgress(int progress)
{
    m_progress = progress;
    emit progressChanged(progress);
}

void PdfConversionJob::fail(const QString& text)
{
    m_errorText = text;
    setStatus(Failed);
}

// Called before the request is executed, so that its answer finds it as the current one. Tracking
// a new request makes any earlier one stale.
void PdfConversionJob::track(Request* request)
{
    // A request whose job has ended is still deleted once it answers, or
    // when its sign-in ends (it answers nothing then).
    connect(request, &Request::finished, request, &QObject::deleteLater);
    if (m_session)
        connect(m_session, &SignInSession::ended, request, &QObject::deleteLater);
    m_currentRequest = request;
}

void PdfConversionJob::takeSession()
{
    SignInSession* session = Provider::instance()->session();
    // A session already known returns here, so repeated starts do not connect the handler below
    // again and again.
    if (session == m_session)
        return;
    m_session = session;
    connect(session, &SignInSession::ended, this, [this] {
        // Only a run in progress is dropped; a job that has ended keeps the result it shows.
        if (!isProcessing())
            return;
        qInfo().noquote() << "[PdfConversionJob] Run of a signed-out account dropped";
        reset();
    });
}

// A handler called directly, and not through a signal, has no sender and counts as current.
bool PdfConversionJob::isCurrentSender() const
{
    return !sender() || sender() == m_currentRequest;
}

// Schedules the sender's deletion whether it is current or not, and tells whether its answer may
// still be used.
bool PdfConversionJob::takeSender()
{
    QObject* request = sender();
    if (!request)
        return true;
    request->deleteLater();
    return request == m_currentRequest;
}

QString PdfConversionJob::logTag(const Step& step) const
{
    return QStringLiteral("[%1::%2]").arg(m_logTag, QLatin1String(step.slot));
}

// The common gate for replies: it drops stale ones, then checks the type, then the errors. A null
// return means that everything needed has been done, the status included, so the handler must
// simply return. A null result fails the cast and is treated as one of the wrong type.
template <class T>
std::shared_ptr<T> PdfConversionJob::accept(const ResultPtr& result, const Step& step,
                                            PdfConversionStatus failureStatus)
{
    if (!takeSender())
        return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(result);
    if (!typed) {
        qWarning().noquote() << logTag(step) << "Invalid request result";
        setStatus(failureStatus);
        return nullptr;
    }
    if (handleFailure(*typed, step, failureStatus))
        return nullptr;
    return typed;
}

// Looks at the service's own errors first, then the network error, then any other failure; the
// first kind found decides the text and the log entry. True means the status has been set and the
// step must not go on.
bool PdfConversionJob::handleFailure(const Result& result, const Step& step, PdfConversionStatus failureStatus)
{
    const QString failureTemplate = QLatin1String(step.failureTemplate);
    if (!result.apiErrors.isEmpty()) {
        QString messages;
        for (const ApiError& error : result.apiErrors) {
            // With several errors the user sees the last message, while the log gets all of them,
            // one to a line.
            m_errorText = failureTemplate.arg(error.message);
            if (step.upload && error.isMaxLimitError())
                emit maxLimitError(error.id);
            messages += error.message + QLatin1Char('\n');
        }
        qWarning().noquote() << logTag(step) << messages;
        setStatus(failureStatus);
        return true;
    }
    if (result.netError.isError()) {
        const QString summary = result.netError.logLine(QString::fromLatin1(step.netSummary));
        qWarning().noquote() << logTag(step) << summary;
        // What failed in words: the service's own message when it sent one.
        m_errorText = failureTemplate.arg(step.upload && result.netError.isTimeout() ? kUploadTimeoutMessage
                                                                                      : result.netError.userText());
        // Among the failures handled here, only network errors are also passed to sendLog(); the
        // others stay in the local log.
        APIHandler::sendLog(summary, QStringLiteral("error"), QString());
        setStatus(failureStatus);
        return true;
    }
    // Catches a result that reports an error without giving a service message or a network error;
    // m_errorText is left as it was.
    if (result.isError()) {
        qWarning().noquote() << logTag(step) << APIHandler::kGenericErrorText;
        setStatus(failureStatus);
        return true;
    }
    return false;
}
