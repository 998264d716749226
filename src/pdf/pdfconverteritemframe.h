#pragma once

#include "pdfconversionjob.h"
#include "pdfconversionstatus.h"

#include <QFrame>
#include <memory>

namespace Ui {
class PdfConverterItemFrame;
}

// One local PDF in the Convert-PDF panel: its name, a failure badge and a
// retry button for a failed job, a warning when the service already holds a
// PDF of that name, a link to the PDF in the web application, a remove
// button, and a red line for files of 1 GiB or more. The job itself runs in
// a PdfConversionJob.
class PdfConverterItemFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PdfConverterItemFrame(QWidget* parent = nullptr);
    ~PdfConverterItemFrame() override;

    // Takes a new file: ends the job and checks for an existing copy.
    void setFile(const QString& path);
    // Starts the job for an output-format key.
    void process(const QString& format);
    void setQueued();
    void reset();

    QString filePath() const;
    PdfConversionStatus status() const;
    int progress() const;
    QString errorText() const;
    bool isProcessing() const;
    bool isCheckingExistingPdf() const;
    bool isFileSizeValid() const;
    bool hasExistingPdfWarning() const;

    // The PDF's page in the web application, empty without a PDF record.
    QString pdfWebUrl() const;

    PdfConversionJob* job() const { return m_job; }

signals:
    void maxLimitError(const QString& errorId);
    void clearFileButtonClicked();
    void statusChanged(PdfConversionStatus status);
    void progressChanged(int progress);
    void fileDownloaded(const DownloadedFile& file);

protected:
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void onRetryButtonClicked();
    void onWarningButtonClicked();
    void onFailureNotificationButtonClicked();
    void onOpenInQuillonWebButtonClicked();

private:
    void updateStatus();
    void elideFileName();

    std::unique_ptr<Ui::PdfConverterItemFrame> ui;
    PdfConversionJob* m_job;
};
