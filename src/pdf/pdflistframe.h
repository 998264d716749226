#pragma once

#include "pdfconversionstatus.h"
#include "result.h"
#include "velquorpdf.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>

class PdfListItemFrame;

namespace VelquorAPI {
class GetPdfsRequest;
}

namespace Ui {
class PdfListFrame;
}

// The page of the user's PDFs on the service: fetched page by page (the
// next page when the list is scrolled near its end, or while the list still
// fits without scrolling), with loading, empty and error states, one
// conversion-status panel for the work of all rows, and the files the rows
// download saved together once no row is busy.
class PdfListFrame : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kDefaultGuardTimeoutMs = 30000;

    explicit PdfListFrame(QWidget* parent = nullptr);
    ~PdfListFrame() override;

    // The rows in display order.
    QList<PdfListItemFrame*> items() const { return mPdfItems; }

    // Test seams: the first page's guard and the rows' re-poll interval.
    void setGuardTimeout(int milliseconds);
    void setRepollInterval(int milliseconds);

    // Saves one delivered file (a free name in the PDF downloads folder, or
    // the save dialog's choice); the path written or empty.
    QString saveDownloadedFile(const DownloadedFileWithFormat& file);
    // Saves every delivered file in one pass and opens the folder once.
    void saveDownloadedFiles();

signals:
    void takeVuza();
    void uploadVuza();
    void drawVuza();
    void createTextVuza();
    void uploadPdf();
    void showVuzaList();
    void showSettingsMenu(QPoint pos);

public slots:
    // Drops the list and whatever is loading, and loads the first page.
    void reset();
    // Each time the page is shown: the list is loaded again unless a row's
    // work is going on, which keeps the list as it stands.
    void refreshUnlessBusy();

protected slots:
    void onFileDeleted();
    void onFileItemStatusChanged(PdfConversionStatus status);
    void onProgressChanged(int progress);
    void onConversionStatusCloseClicked();
    void onFileDownloaded(const DownloadedFileWithFormat& file);
    void onGetPdfsFinished(VelquorAPI::ResultPtr result);
    void onGetMorePdfsFinished(VelquorAPI::ResultPtr result);
    void onScrollValueChanged(int value);

private:
    void getPdfs();
    void getMorePdfs();
    void loadMoreWhileFitting();
    void cancelRequests();
    bool checkIfSenderIsObsolete();
    void showMessage(const QString& text);
    void showError(const QString& text);
    void addPdfItems(const QVector<VelquorPDFPtr>& pdfs);
    void addPdfItem(const VelquorPDFPtr& pdf);
    void updateConversionStatus();
    void onSettingsButtonClicked();

    std::unique_ptr<Ui::PdfListFrame> ui;
    QList<PdfListItemFrame*> mPdfItems;
    QSet<QString> mActiveFileNames;
    QList<DownloadedFileWithFormat> mDownloadedFiles;
    QPointer<VelquorAPI::GetPdfsRequest> mCurrRequest;
    QPointer<VelquorAPI::GetPdfsRequest> mLoadMoreRequest;
    QString mOlderQuery;
    bool mLoadingMore = false;

    int guardTimeoutMs = kDefaultGuardTimeoutMs;
    int repollIntervalMs = 0;
};
