/*
 * Lists the PDFs held by the service, page by page, and sums up the conversions of its rows under
 * one progress bar. reset drops rows and requests and asks for the first page; its answer fills
 * the list and leaves in mOlderQuery the query for the next page, which is fetched when the user
 * scrolls near the end or the rows don't fill the view. Status and progress signals of the rows
 * lead to updateConversionStatus, which recomputes the totals from scratch. Finished downloads
 * gather in mDownloadedFiles and are saved there once no row is busy.
 */
#include "pdflistframe.h"
#include "ui_pdflistframe.h"

#include "apihandler.h"
#include "formsheets.h"
#include "getpdfsrequest.h"
#include "palette.h"
#include "pdfasker.h"
#include "pdflistitemframe.h"
#include "pdfrunsummary.h"
#include "pdfsaving.h"
#include "pdfsresult.h"
#include "provider.h"
#include "settingskeys.h"
#include "styles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using namespace VelquorAPI;

namespace {

// Shown both for an empty first page and after the last row has been deleted.
const QString kEmptyListText =
    QStringLiteral("You don't have PDF files yet.\nClick \"Upload PDF\" to add PDF file.");

} // namespace

// Sets up the page without requesting anything; the first page is loaded by reset. With no rows,
// updateConversionStatus hides the status frame and has nothing to save.
PdfListFrame::PdfListFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::PdfListFrame)
{
    styles::setupForm(*ui, this,
                      {{QStringLiteral("conversionStatusProgressBar"), {styles::BRAND_REGULAR.name()}},
                       {QStringLiteral("conversionStatusFrame"), {QStringLiteral("#F6F6F8")}}});
    for (QPushButton* button : {ui->takeVuzaButton, ui->uploadVuzaButton, ui->drawVuzaButton,
                                ui->createTextVuzaButton, ui->showVuzaListButton, ui->convertPdfButton,
                                ui->settingsButton})
        button->setStyleSheet(styles::toolButtonStyle());
    ui->conversionStatusCloseButton->setStyleSheet(styles::flatButtonStyle());
    ui->uploadButton->setStyleSheet(styles::filledButtonStyle(14, 8, 2, 6));
    ui->retryButton->setStyleSheet(styles::filledButtonStyle(-1, 30, 5, 8));
    ui->conversionStatusFrame->hide();
    PdfRunSummary::prepareLabel(ui->conversionStatusLabel);
    ui->pdfListStatusWidget->hide();
    updateConversionStatus();

    connect(ui->takeVuzaButton, &QPushButton::clicked, this, &PdfListFrame::takeVuza);
    connect(ui->uploadVuzaButton, &QPushButton::clicked, this, &PdfListFrame::uploadVuza);
    connect(ui->drawVuzaButton, &QPushButton::clicked, this, &PdfListFrame::drawVuza);
    connect(ui->createTextVuzaButton, &QPushButton::clicked, this, &PdfListFrame::createTextVuza);
    connect(ui->showVuzaListButton, &QPushButton::clicked, this, &PdfListFrame::showVuzaList);
    connect(ui->settingsButton, &QPushButton::clicked, this, &PdfListFrame::onSettingsButtonClicked);
    connect(ui->uploadButton, &QPushButton::clicked, this, &PdfListFrame::uploadPdf);
    connect(ui->conversionStatusCloseButton, &QPushButton::clicked, this,
            &PdfListFrame::onConversionStatusCloseClicked);
    // Trying again is a full reset, so loading starts over with the first page.
    connect(ui->retryButton, &QPushButton::clicked, this, &PdfListFrame::reset);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PdfListFrame::onScrollValueChanged);
}

PdfListFrame::~PdfListFrame()
{
    // The requests are created without this frame as parent, so they are ended here by hand.
    cancelRequests();
}

void PdfListFrame::setGuardTimeout(int milliseconds)
{
    // Read when getPdfs starts its timer, so a change counts from the next load on; a guard
    // already running keeps its old time.
    guardTimeoutMs = milliseconds;
}

void PdfListFrame::setRepollInterval(int milliseconds)
{
    // Kept for rows added later as well; addPdfItem hands it on only when it is above 0, otherwise
    // a new job keeps its own interval.
    repollIntervalMs = milliseconds;
    for (PdfListItemFrame* row : qAsConst(mPdfItems))
        row->job()->setRepollInterval(milliseconds);
}

// ---- Text states of the list area -----------------------------------------

void PdfListFrame::showMessage(const QString& text)
{
    ui->pdfListStatusLabel->setText(text);
    ui->pdfListStatusLabel->setStyleSheet(QStringLiteral("color: black; padding-bottom: 50px;"));
    // A plain message offers no retry. The button has to be hidden explicitly, as an earlier
    // showError may have left it visible.
    ui->retryButton->hide();
    ui->pdfListStatusWidget->show();
}

void PdfListFrame::showError(const QString& text)
{
    ui->pdfListStatusLabel->setText(text);
    ui->pdfListStatusLabel->setStyleSheet(QStringLiteral("color: red; padding-bottom: 50px;"));
    ui->retryButton->show();
    ui->pdfListStatusWidget->show();
}

// ---- Loading --------------------------------------------------------------

void PdfListFrame::reset()
{
    qDebug() << "[PdfListFrame] reset() called, mCurrRequest:" << mCurrRequest.data()
             << "mLoadMoreRequest:" << mLoadMoreRequest.data();
    cancelRequests();
    mOlderQuery.clear();
    // cancelRequests cuts the connection to onGetMorePdfsFinished, which would otherwise clear
    // this flag. Left true, it would make getMorePdfs return at once from then on.
    mLoadingMore = false;
    for (PdfListItemFrame* row : qAsConst(mPdfItems)) {
        // deleteLater keeps the row alive until control is back in the event loop. Disconnecting
        // it now stops late signals from a row that is no longer in the list.
        row->disconnect(this);
        row->deleteLater();
    }
    mPdfItems.clear();
    // Without rows nothing counts as busy, so results already delivered but not yet saved are
    // saved at this point, before the new load begins.
    updateConversionStatus();
    getPdfs();
}

void PdfListFrame::refreshUnlessBusy()
{
    // reset deletes the rows together with their jobs, so a refresh during a run would throw the
    // run away.
    const bool busy = std::any_of(mPdfItems.cbegin(), mPdfItems.cend(),
                                  [](const PdfListItemFrame* row) { return row->isProcessing(); });
    if (!busy)
        reset();
}

void PdfListFrame::cancelRequests()
{
    if (mCurrRequest) {
        qDebug() << "[PdfListFrame] cancelling current request:" << mCurrRequest.data();
        mCurrRequest->abort();
        mCurrRequest->disconnect(this);
        mCurrRequest->deleteLater();
    }
    // Clearing the pointer also disarms the guard timer of the old request, which acts only while
    // its request is still the current one.
    mCurrRequest = nullptr;
    if (mLoadMoreRequest) {
        qDebug() << "[PdfListFrame] cancelling load-more request:" << mLoadMoreRequest.data();
        mLoadMoreRequest->abort();
        mLoadMoreRequest->disconnect(this);
        mLoadMoreRequest->deleteLater();
    }
    mLoadMoreRequest = nullptr;
}

void PdfListFrame::getPdfs()
{
    showMessage(QStringLiteral("Loading..."));
    GetPdfsRequest* request = Provider::instance()->createGetPdfsRequest();
    connect(request, &Request::finished, this, &PdfListFrame::onGetPdfsFinished);
    request->exec(QString(), -1, QString());
    // Marks the request whose answer counts; checkIfSenderIsObsolete and the guard below both
    // compare against it.
    mCurrRequest = request;
    qDebug() << "[PdfListFrame] getPdfs() new request:" << request;

    const QPointer<GetPdfsRequest> guarded(request);
    QTimer::singleShot(guardTimeoutMs, this, [this, guarded] {
        // Once a request has been answered and deleted, both pointers may be null and would
        // compare equal. The first test keeps the timer from reporting a time-out for a load that
        // has long ended.
        if (!guarded || mCurrRequest != guarded)
            return;
        qWarning() << "[PdfListFrame] getPdfs request timed out after 30s";
        GetPdfsRequest* request = mCurrRequest;
        request->abort();
        request->disconnect(this);
        request->deleteLater();
        mCurrRequest = nullptr;
        showError(QStringLiteral("Request timed out. Please try again."));
        updateConversionStatus();
    });
    updateConversionStatus();
}

bool PdfListFrame::checkIfSenderIsObsolete()
{
    QObject* request = sender();
    if (!request) {
        qWarning() << "[PdfListFrame] checkIfSenderIsObsolete: sender is null";
        return false;
    }
    // If request A answers while mCurrRequest already points to B, A is obsolete and its rows must
    // not be added to B's list.
    const bool obsolete = request != mCurrRequest;
    qDebug() << "[PdfListFrame] checkIfSenderIsObsolete: sender=" << request << "mCurrRequest=" << mCurrRequest.data()
             << "obsolete=" << obsolete;
    // The request is released whether obsolete or not. It is deleted later and not at once because
    // this code runs inside a slot called by its own signal.
    request->deleteLater();
    return obsolete;
}

void PdfListFrame::onGetPdfsFinished(ResultPtr result)
{
    qDebug() << "[PdfListFrame] onGetPdfsFinished called, sender:" << sender();
    // Has to come before mCurrRequest is cleared below, since the check compares the sender with
    // it.
    if (checkIfSenderIsObsolete()) {
        qDebug() << "[PdfListFrame] discarding obsolete response";
        return;
    }
    mCurrRequest = nullptr;

    const auto pdfs = std::dynamic_pointer_cast<PdfsResult>(result);
    // Counts as failed until the last branch proves otherwise. The null test comes first because
    // the other branches read from the result; among the failures, only a network error is also
    // passed to sendLog.
    bool failed = true;
    if (!pdfs) {
        qWarning() << "[PdfListFrame] Invalid request result";
    } else if (!pdfs->apiErrors.isEmpty()) {
        QString messages;
        for (const ApiError& error : pdfs->apiErrors)
            messages += error.message + QLatin1Char('\n');
        qWarning().noquote() << "[PdfListFrame]" << messages;
    } else if (pdfs->netError.isError()) {
        const QString summary =
            QStringLiteral("Get PDFs failed, net error: %1 %2").arg(pdfs->netError.code).arg(pdfs->netError.text);
        qWarning().noquote() << "[PdfListFrame]" << summary;
        APIHandler::sendLog(summary, QStringLiteral("error"), QString());
    } else if (pdfs->isError()) {
        qWarning().noquote() << "[PdfListFrame]" << APIHandler::kGenericErrorText;
    } else {
        failed = false;
    }
    if (failed) {
        showError(QStringLiteral("Failed to fetch the PDF files list."));
        updateConversionStatus();
        return;
    }

    // An empty query means there is no further page: getMorePdfs then does nothing.
    mOlderQuery = pdfs->olderQuery;
    qDebug() << "[PdfListFrame] onGetPdfsFinished: success, pdfs count:" << pdfs->pdfs.size();
    if (pdfs->pdfs.isEmpty()) {
        showMessage(kEmptyListText);
    } else {
        ui->pdfListStatusLabel->clear();
        ui->pdfListStatusWidget->hide();
        addPdfItems(pdfs->pdfs);
    }
    updateConversionStatus();
}

void PdfListFrame::onScrollValueChanged(int value)
{
    const QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    // Loads ahead once the view is within 10 pixels of the end: with a maximum of 500, from a
    // value of 490. A maximum of 0 means there is nothing to scroll, a case left to
    // loadMoreWhileFitting.
    if (!bar || bar->maximum() <= 0 || value < bar->maximum() - 10)
        return;
    getMorePdfs();
}

void PdfListFrame::getMorePdfs()
{
    // Scrolling near the end reports many values in a row; the flag lets just one of them start a
    // request, so a page isn't added twice.
    if (mOlderQuery.isEmpty() || mLoadingMore)
        return;
    mLoadingMore = true;
    qDebug() << "[PdfListFrame] getMorePdfs() loading next page";
    GetPdfsRequest* request = Provider::instance()->createGetPdfsRequest();
    connect(request, &Request::finished, this, &PdfListFrame::onGetMorePdfsFinished);
    // Same call as for the first page, except that the last argument carries the query the
    // previous page returned.
    request->exec(QString(), -1, mOlderQuery);
    mLoadMoreRequest = request;
}

void PdfListFrame::onGetMorePdfsFinished(ResultPtr result)
{
    // Cleared before the result is looked at, so that a failed page doesn't block further loading.
    mLoadingMore = false;
    mLoadMoreRequest = nullptr;
    if (QObject* request = sender())
        request->deleteLater();

    const auto pdfs = std::dynamic_pointer_cast<PdfsResult>(result);
    // A failure here stays out of the user's way: the rows remain and mOlderQuery is unchanged, so
    // the next scroll near the end asks for the same page again.
    if (!pdfs || !pdfs->apiErrors.isEmpty() || pdfs->netError.isError() || pdfs->isError()) {
        qWarning() << "[PdfListFrame] onGetMorePdfsFinished: request failed";
        return;
    }
    qDebug() << "[PdfListFrame] onGetMorePdfsFinished: success, pdfs count:" << pdfs->pdfs.size();
    mOlderQuery = pdfs->olderQuery;
    addPdfItems(pdfs->pdfs);
    updateConversionStatus();
}

void PdfListFrame::loadMoreWhileFitting()
{
    if (mOlderQuery.isEmpty() || mLoadingMore || mCurrRequest || !isVisible())
        return;
    // Let the new rows take their place first: only then does the scroll
    // bar know whether the list still fits.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A maximum of 0 means the rows still fit. The page fetched now ends in addPdfItems, which
    // schedules this check again, so pages keep coming until a scroll bar appears, no query is
    // left or a request fails.
    if (ui->scrollArea->verticalScrollBar()->maximum() == 0)
        getMorePdfs();
}

void PdfListFrame::addPdfItems(const QVector<VelquorPDFPtr>& pdfs)
{
    for (const VelquorPDFPtr& pdf : pdfs)
        addPdfItem(pdf);
    // A page that fits without scrolling gives no scroll movement to ask
    // for the next one.
    QTimer::singleShot(0, this, &PdfListFrame::loadMoreWhileFitting);
}

void PdfListFrame::addPdfItem(const VelquorPDFPtr& pdf)
{
    auto* row = new PdfListItemFrame(ui->scrollAreaWidgetContents);
    if (repollIntervalMs > 0)
        row->job()->setRepollInterval(repollIntervalMs);
    // Done before the signals are connected, so whatever the row emits while taking its PDF
    // doesn't reach a list it isn't part of yet. The update at the end of this method counts it
    // in.
    row->setPdf(pdf);
    connect(row, &PdfListItemFrame::fileDeleted, this, &PdfListFrame::onFileDeleted);
    connect(row, &PdfListItemFrame::statusChanged, this, &PdfListFrame::onFileItemStatusChanged);
    connect(row, &PdfListItemFrame::progressChanged, this, &PdfListFrame::onProgressChanged);
    connect(row, &PdfListItemFrame::fileDownloaded, this, &PdfListFrame::onFileDownloaded);
    mPdfItems.append(row);
    ui->scrollAreaWidgetContents->layout()->addWidget(row);
    updateConversionStatus();
}

// ---- Rows -----------------------------------------------------------------

void PdfListFrame::onFileDeleted()
{
    auto* row = qobject_cast<PdfListItemFrame*>(sender());
    const int index = mPdfItems.indexOf(row);
    // A sender that isn't a listed row gives index -1 and nothing is removed. A listed one leaves
    // the list before the totals are computed, so they no longer include it.
    if (index >= 0) {
        mPdfItems.removeAt(index);
        row->disconnect(this);
        row->deleteLater();
    }
    if (mPdfItems.isEmpty())
        showMessage(kEmptyListText);
    updateConversionStatus();
}

void PdfListFrame::onFileItemStatusChanged(PdfConversionStatus status)
{
    // The single value isn't enough: the bar and the text depend on all rows together, so they are
    // computed anew from the list.
    Q_UNUSED(status)
    updateConversionStatus();
}

void PdfListFrame::onProgressChanged(int progress)
{
    Q_UNUSED(progress)
    updateConversionStatus();
}

void PdfListFrame::onConversionStatusCloseClicked()
{
    // The close button shows only while no row is busy, so this clears the outcome of an ended run
    // and doesn't interrupt one.
    for (PdfListItemFrame* row : qAsConst(mPdfItems))
        row->reset();
    updateConversionStatus();
}

void PdfListFrame::onFileDownloaded(const DownloadedFileWithFormat& file)
{
    // Only collected here. The next updateConversionStatus that finds no busy row saves the whole
    // batch, so saving doesn't get in the way of rows still running.
    mDownloadedFiles.append(file);
}

void PdfListFrame::updateConversionStatus()
{
    bool busy = false;
    bool completed = false;
    bool failed = false;
    int sum = 0;
    PdfRunSummary summary;
    for (const PdfListItemFrame* row : qAsConst(mPdfItems)) {
        summary.add(row->status(), row->errorText());
        const bool rowBusy = row->isProcessing();
        busy |= rowBusy;
        completed |= row->status() == DownloadCompleted;
        failed |= row->status() == Failed;
        if (rowBusy) {
            // Remembers the rows of this run by file name, so that one which ends early still
            // counts in the average. With A ended at 100 and B at 40, the bar shows 140 / 2 = 70;
            // without the memory it would drop to 40.
            mActiveFileNames.insert(row->fileName());
            sum += row->progress();
        } else if (mActiveFileNames.contains(row->fileName())) {
            sum += row->progress();
        }
    }
    // The set is empty when no row has taken part in a run; the sum is then 0 and the division by
    // zero is avoided.
    int value = mActiveFileNames.isEmpty() ? sum : sum / mActiveFileNames.size();
    if (busy) {
        ui->conversionStatusFrame->show();
    } else {
        // The run is over: forgetting the names lets the next average start without the rows of
        // this one.
        mActiveFileNames.clear();
        saveDownloadedFiles();
        value = summary.progress();
        // An ended run stays on view while a row is completed or failed; with neither, the frame
        // disappears.
        ui->conversionStatusFrame->setVisible(completed || failed);
    }
    ui->conversionStatusLabel->setText(busy ? QStringLiteral("Processing...") : summary.text());
    ui->conversionStatusProgressBar->setValue(value);
    ui->conversionStatusCloseButton->setVisible(!busy && (completed || failed));

    if (mPdfItems.isEmpty()) {
        ui->scrollArea->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // Caps the scroll area at the height its rows need, so a short list doesn't stretch: two
        // rows with a minimum height of 40 give 3 + 14 + 80 = 97. An empty list lifts the cap.
        int height = 3 + 7 * mPdfItems.size();
        for (const PdfListItemFrame* row : qAsConst(mPdfItems))
            height += row->minimumHeight();
        ui->scrollArea->setMaximumHeight(height);
    }
}

void PdfListFrame::onSettingsButtonClicked()
{
    QPoint point = ui->settingsButton->pos();
    // Puts the menu 2 pixels under the button: at y 10 with a height of 24 it opens at 36.
    point.ry() += ui->settingsButton->height() + 2;
    emit showSettingsMenu(mapToGlobal(point));
    ui->settingsButton->setFocus(Qt::ActiveWindowFocusReason);
}

// ---- Saving ---------------------------------------------------------------

QString PdfListFrame::saveDownloadedFile(const DownloadedFileWithFormat& file)
{
    // The output is dereferenced here, so a file in the list must carry one. The caller takes an
    // empty path to mean that nothing was saved.
    return pdfsaving::saveResult(this, file.fileName, file.format, *file.output);
}

void PdfListFrame::saveDownloadedFiles()
{
    if (mDownloadedFiles.isEmpty())
        return;
    // The batch is taken out of the member before the first save. Should a save run the event
    // loop, a row's signal can lead back here, and that nested call must find an empty list or it
    // would save the same files again. The clear is needed because a moved-from list has no
    // guaranteed content.
    const QList<DownloadedFileWithFormat> files = std::move(mDownloadedFiles);
    mDownloadedFiles.clear();
    QString lastSaved;
    for (const DownloadedFileWithFormat& file : files) {
        const QString path = saveDownloadedFile(file);
        if (!path.isEmpty())
            lastSaved = path;
    }
    // One folder is opened for the whole batch, that of the last file saved: if the third of three
    // isn't saved, the second one's folder opens, and if none is, no folder does.
    if (!lastSaved.isEmpty())
        pdfsaving::openFolderOf(lastSaved);
}
