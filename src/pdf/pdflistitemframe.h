#pragma once

#include "pdfconversionjob.h"
#include "pdfconversionstatus.h"
#include "velquorpdf.h"

#include <QFrame>
#include <memory>

namespace Ui {
class PdfListItemFrame;
}

// One PDF the user holds on the service, as a row of the PDF list: its
// name, a download menu (the original PDF and every output format), a link
// to the web application, deletion after a confirmation, and a failure
// badge with a retry button. A format is converted and downloaded by a
// PdfConversionJob; the row hands the file to the list page, which saves it.
class PdfListItemFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PdfListItemFrame(QWidget* parent = nullptr);
    ~PdfListItemFrame() override;

    void setPdf(const VelquorPDFPtr& pdf);
    void reset();

    QString fileName() const { return m_fileName; }
    PdfConversionStatus status() const;
    int progress() const;
    QString errorText() const;
    bool isProcessing() const;
    bool isDeleting() const { return deleting; }

    PdfConversionJob* job() const { return m_job; }

signals:
    void fileDeleted();
    void statusChanged(PdfConversionStatus status);
    void progressChanged(int progress);
    void fileDownloaded(const DownloadedFileWithFormat& file);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The name label's own resizes: its room changes after the row's.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected slots:
    void onDeletePdfFinished(VelquorAPI::ResultPtr result);
    void onOpenInQuillonWebButtonClicked();
    void onFailureNotificationButtonClicked();
    void onRetryButtonClicked();
    void onDownloadButtonClicked();
    void onDeleteButtonClicked();

private:
    void updateStatus();
    void elideFileName();
    QString failureText() const;

    std::unique_ptr<Ui::PdfListItemFrame> ui;
    PdfConversionJob* m_job;
    QString m_fileName;
    bool deleting = false;
};
