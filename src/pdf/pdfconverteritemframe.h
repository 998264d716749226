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

    // The job's result did not reach the disk (the save dialog cancelled, a
    // name taken, a write failed): the row says so, keeps the downloaded
    // file and offers to save it again, until the job starts over.
    void setNotSaved(const DownloadedFile& file);
    // It has been saved after all.
    void setSaved();
    bool isNotSaved() const;
    DownloadedFile unsavedFile() const { return m_unsaved; }

    PdfConversionJob* job() const { return m_job; }

signals:
    void maxLimitError(const QString& errorId);
    void clearFileButtonClicked();
    void statusChanged(PdfConversionStatus status);
    void progressChanged(int progress);
    void fileDownloaded(const DownloadedFile& file);
    void saveAgainClicked();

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
    DownloadedFile m_unsaved; // the result while it is not saved
};
