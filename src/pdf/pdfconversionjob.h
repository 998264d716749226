#pragma once

#include "pdfconversionstatus.h"
#include "result.h"
#include "velquorconversion.h"
#include "velquorconversionoutput.h"
#include "velquorpdf.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace VelquorAPI {
class Request;
class SignInSession;
}

// The conversion job of one PDF: checks whether the service already holds a
// PDF of the file's name, uploads the file with the conversion options,
// waits until the service has read it, reuses or creates the conversion to
// the chosen format, waits until that is done and downloads the output, or
// for "overleaf" sends the LaTeX archive to the export upload and opens
// Overleaf's import page. Both row kinds (a local file in the Convert-PDF
// panel, a PDF already on the service in the PDF list) run their jobs here;
// the row shows what the job reports.
//
// One request at a time is current; a reply of any other request is
// dropped. Ending the job (reset, setFile, setPdf, a new start) forgets the
// current request and cancels a pending re-poll. A poll that fails for a
// passing reason (an error of the service, a refused or cut connection, a
// time-out) is asked again at the next tick, up to kPassingPollFailures
// times in a row, before the file fails; a retry goes on from the PDF and
// the conversion the service already made.
class PdfConversionJob : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kFileSizeLimit = 1073741824; // 1 GiB: files must be smaller
    static constexpr int kDefaultRepollIntervalMs = 5000;
    // How long the polls go on while the service reports no change at all.
    static constexpr int kDefaultStallLimitMs = 30 * 60 * 1000;
    // Polls failed in a row for a passing reason that are asked again; one
    // more fails the job.
    static constexpr int kPassingPollFailures = 3;
    static const QString kUploadTimeoutMessage;

    // `logTag` names the row in log lines ("PdfConverterItemFrame").
    explicit PdfConversionJob(const QString& logTag, QObject* parent = nullptr);

    // A local file: ends the job, forgets the PDF and conversion records and
    // the "upload anyway" choice, and checks whether the service holds a
    // PDF of that name.
    void setFile(const QString& path);
    // A PDF already on the service: ends the job and starts from its record.
    void setPdf(const VelquorPDFPtr& pdf);
    // Starts a job for an output-format key.
    void start(const QString& formatKey);
    // Runs the last job again: the same format, to Overleaf again for an
    // Overleaf job, the original again after a failed original download.
    void retry();
    // Downloads the original PDF of the record (delivered as "pdf").
    void downloadOriginal();
    // Status Queued unless processing.
    void setQueued();
    // Ends the job: status Idle, no error text.
    void reset();

    void setUploadAnyway(bool uploadAnyway);
    void forgetPdf();

    QString filePath() const { return m_filePath; }
    bool isFileSizeValid() const { return m_fileSizeValid; }
    PdfConversionStatus status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    QString format() const { return m_format; }
    bool exportToOverleaf() const { return m_exportToOverleaf; }
    VelquorPDFPtr pdf() const { return m_pdf; }
    VelquorConversionPtr conversion() const { return m_conversion; }
    bool uploadAnyway() const { return m_uploadAnyway; }
    int progress() const { return m_progress; }
    bool isProcessing() const { return isProcessingStatus(m_status); }
    // A poll waits for its tick.
    bool isRepollPending() const { return m_repollTimer.isActive(); }

    // The download path of the chosen format, empty when there is none yet.
    QString findOutputFormat() const;
    // The upload's options: delimiters from the result-format settings,
    // itemizing, equation tags and the client's version and platform.
    static QByteArray buildConversionOptions();
    // Overleaf's import page for the address of an exported archive (the
    // address percent-encoded as one query value).
    static QString overleafImportUrl(const QString& exportedUrl);

    // Test seams; the defaults are those of the product.
    void setRepollInterval(int milliseconds);
    int repollInterval() const;
    // 0 leaves the upload request's own time-out.
    void setUploadTransferTimeout(int milliseconds);
    void setStallLimit(int milliseconds) { m_stallLimitMs = milliseconds; }

signals:
    // After every status refresh (the progress rule has run).
    void statusRefreshed();
    void progressChanged(int progress);
    // A check outside a job found a PDF of the file's name on the service.
    void existingPdfFound();
    void maxLimitError(const QString& errorId);
    // The job's output, just before the status becomes DownloadCompleted:
    // the file it was downloaded to, in the PDF downloads folder (where it
    // is most likely saved), removed with the last holder of the output
    // unless it was moved to a name of its own.
    void downloaded(const VelquorConversionOutputPtr& output, const QString& format);

protected slots:
    void onGetPdfsFinished(VelquorAPI::ResultPtr result);
    void onUploadPdfProgress(int percent);
    void onUploadPdfFinished(VelquorAPI::ResultPtr result);
    void onPollPdfFinished(VelquorAPI::ResultPtr result);
    void onGetConversionFinished(VelquorAPI::ResultPtr result);
    void onCreateConversionFinished(VelquorAPI::ResultPtr result);
    void onPollConversionFinished(VelquorAPI::ResultPtr result);
    void onDownloadOutputFormatProgress(int percent);
    void onDownloadOutputFormatFinished(VelquorAPI::ResultPtr result);
    void onDownloadOriginalPdfProgress(int percent);
    void onDownloadOriginalPdfFinished(VelquorAPI::ResultPtr result);
    void onUploadFileFinished(VelquorAPI::ResultPtr result);

private:
    enum class Repoll { Pdf, Conversion };

    struct Step
    {
        const char* slot;
        const char* failureTemplate;
        const char* netSummary;
        bool upload;
    };
    static const Step kCheckStep, kUploadStep, kPollPdfStep, kLookupStep, kCreateStep, kPollConversionStep,
        kDownloadStep, kOriginalStep, kExportStep;

    void checkExistingPdf();
    void uploadPdf();
    void pollPdf(bool first);
    void getConversion();
    void createConversion();
    void pollConversion(bool first);
    void downloadOutputFormat();
    // Sends the download of a path, written beside where it is saved.
    void download(const QString& path, void (PdfConversionJob::*onProgress)(int),
                  void (PdfConversionJob::*onFinished)(VelquorAPI::ResultPtr));
    void continueWhenPdfCompleted();
    // After a poll that found the work unfinished: ends the job when the
    // service reports it failed or has reported the same for too long, else
    // polls again. True when the job goes on.
    bool pollAgainUnlessEnded(const QString& failedStatus, const QString& failureText, const QString& state,
                              Repoll repoll);
    // A poll's answer that failed for a passing reason, while the failures
    // in a row are few: the poll is asked again at the next tick. True when
    // the answer was taken so.
    bool pollAgainAfterPassingFailure(const VelquorAPI::ResultPtr& result, const Step& step, Repoll repoll);
    void repollAt(Repoll repoll);

    void endJob();
    void setStatus(PdfConversionStatus status);
    void refresh();
    void setProgress(int progress);
    void fail(const QString& text);
    void track(VelquorAPI::Request* request);
    // A run starts for the sign-in of now.
    void takeSession();
    bool isCurrentSender() const;

    // The shared reply steps: drops a reply of another request, handles a
    // result of the wrong type, service errors, network errors and results
    // in error, and otherwise gives the typed result.
    template <class T>
    std::shared_ptr<T> accept(const VelquorAPI::ResultPtr& result, const Step& step, PdfConversionStatus failureStatus);
    bool takeSender();
    bool handleFailure(const VelquorAPI::Result& result, const Step& step, PdfConversionStatus failureStatus);
    QString logTag(const Step& step) const;


    QString m_logTag;
    QString m_filePath;
    bool m_fileSizeValid = true;
    PdfConversionStatus m_status = Idle;
    QString m_errorText;
    QString m_format;
    bool m_exportToOverleaf = false;
    bool m_originalPdfJob = false;
    VelquorPDFPtr m_pdf;
    bool m_uploadAnyway = false;
    VelquorConversionPtr m_conversion;
    // The output on its way to the export upload.
    VelquorConversionOutputPtr m_exported;
    QPointer<QObject> m_currentRequest;
    // The sign-in the run is made for: its requests carry its token and end
    // with it, and the run is reset then.
    QPointer<VelquorAPI::SignInSession> m_session;
    int m_progress = 0;
    QTimer m_repollTimer;
    Repoll m_repoll = Repoll::Pdf;
    // What the last poll found, and since when it has not changed.
    QString m_polledState;
    QElapsedTimer m_polledStateSince;
    int m_passingPollFailures = 0; // in a row
    int m_stallLimitMs = kDefaultStallLimitMs;
    int m_uploadTransferTimeoutMs = 0;
};
