/*
 * Keeps a list of PDF rows, converts them one after another to the chosen format and saves what
 * they deliver, one output as a file of its own and several as one archive. A convert click copies
 * the rows into a queue whose head is the row at work; when the head reports an ended status, the
 * queue moves on to the next. Outputs gather in a list as rows deliver them and are saved by
 * updateConversionStatus once no row is active. That method also derives the state of the controls
 * from the rows, so it is called after changes to the list or to a row's status or progress.
 */
#include "pdfconverterframe.h"
#include "ui_pdfconverterframe.h"

#include "formsheets.h"
#include "outputformats.h"
#include "palette.h"
#include "pdfasker.h"
#include "pdfconverteritemframe.h"
#include "pdfrunsummary.h"
#include "pdfsaving.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "styles.h"
#include "textutils.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsBlurEffect>
#include <QMimeData>

// The position in this list is the index in the format combo box, so both must keep the same
// order: index 0 gives "md", index 9 gives "overleaf".
const QStringList PdfConverterFrame::kFormatKeys = {
    QStringLiteral("md"),   QStringLiteral("md.zip"), QStringLiteral("vmd"),  QStringLiteral("vmd.zip"),
    QStringLiteral("docx"), QStringLiteral("pptx"),   QStringLiteral("xlsx"), QStringLiteral("tex.zip"),
    QStringLiteral("html"), QStringLiteral("overleaf")};

namespace {

// Shared by dragEnterEvent and dropEvent, so that both judge the dragged data alike.
QStringList droppedPdfs(const QMimeData* data)
{
    return utils::localFilesFromMimeData(data, {QStringLiteral(".pdf")});
}

} // namespace

PdfConverterFrame::PdfConverterFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::PdfConverterFrame)
    , currentDate([] { return QDate::currentDate(); })
{
    setAcceptDrops(true);
    const QString panel = styles::PANEL_BACKGROUND.name();
    const QString separator = styles::SEPARATOR.name();
    styles::setupForm(*ui, this,
                      {{QStringLiteral("uploadFileButton"), {panel, separator}},
                       {QStringLiteral("selectFormatComboBox"), {separator}},
                       {QStringLiteral("convertAndDownloadButton"), {styles::BRAND_DISABLED.name()}},
                       {QStringLiteral("conversionStatusFrame"), {panel}},
                       {QStringLiteral("conversionStatusProgressBar"), {styles::BRAND_REGULAR.name()}}});

    for (QPushButton* button : {ui->takeVuzaButton, ui->uploadVuzaButton, ui->drawVuzaButton,
                                ui->createTextVuzaButton, ui->showVuzaListButton, ui->convertPdfButton,
                                ui->settingsButton})
        button->setStyleSheet(styles::toolButtonStyle());
    ui->removeAllButton->setStyleSheet(styles::flatButtonStyle());
    ui->conversionStatusCloseButton->setStyleSheet(styles::flatButtonStyle());
    ui->conversionStatusFrame->hide();
    PdfRunSummary::prepareLabel(ui->conversionStatusLabel);
    // With no rows yet this disables the convert button, hides the list toolbar and gives the
    // scroll area a maximum height of 0.
    updateConversionStatus();

    connect(ui->takeVuzaButton, &QPushButton::clicked, this, &PdfConverterFrame::takeVuza);
    connect(ui->uploadVuzaButton, &QPushButton::clicked, this, &PdfConverterFrame::uploadVuza);
    connect(ui->drawVuzaButton, &QPushButton::clicked, this, &PdfConverterFrame::drawVuza);
    connect(ui->createTextVuzaButton, &QPushButton::clicked, this, &PdfConverterFrame::createTextVuza);
    connect(ui->showVuzaListButton, &QPushButton::clicked, this, &PdfConverterFrame::showVuzaList);
    connect(ui->convertPdfButton, &QPushButton::clicked, this, &PdfConverterFrame::convertPDF);
    // The back button and the convert-PDF tool button lead to the same convertPDF.
    connect(ui->backButton, &QPushButton::clicked, this, &PdfConverterFrame::convertPDF);
    connect(ui->settingsButton, &QPushButton::clicked, this, &PdfConverterFrame::onSettingsButtonClicked);
    connect(ui->uploadFileButton, &QPushButton::clicked, this, &PdfConverterFrame::onUploadFileClicked);
    connect(ui->convertAndDownloadButton, &QPushButton::clicked, this,
            &PdfConverterFrame::onConvertAndDownloadClicked);
    connect(ui->conversionStatusCloseButton, &QPushButton::clicked, this,
            &PdfConverterFrame::onConversionStatusCloseClicked);
    connect(ui->selectFormatComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PdfConverterFrame::onSelectFormatComboBoxCurrentIndexChanged);
    connect(ui->removeAllButton, &QPushButton::clicked, this, &PdfConverterFrame::onRemoveAllClicked);
}

PdfConverterFrame::~PdfConverterFrame() = default;

// The value is stored as well as passed on, because addFiles gives it to rows created later.
void PdfConverterFrame::setRepollInterval(int milliseconds)
{
    repollIntervalMs = milliseconds;
    for (PdfConverterItemFrame* row : qAsConst(rows))
        row->job()->setRepollInterval(milliseconds);
}

void PdfConverterFrame::setUploadTransferTimeout(int milliseconds)
{
    uploadTransferTimeoutMs = milliseconds;
    for (PdfConverterItemFrame* row : qAsConst(rows))
        row->job()->setUploadTransferTimeout(milliseconds);
}

void PdfConverterFrame::setCurrentDateSource(std::function<QDate()> source)
{
    currentDate = std::move(source);
}

void PdfConverterFrame::addFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        // Paths are compared as plain strings, and a listed one is skipped. This also holds within
        // one call, since rows grows inside the loop. updateConversionStatus relies on it, as it
        // counts the files of a run by path.
        const bool listed = std::any_of(rows.cbegin(), rows.cend(),
                                        [&](const PdfConverterItemFrame* row) { return row->filePath() == path; });
        if (listed)
            continue;
        auto* row = new PdfConverterItemFrame(ui->scrollAreaWidgetContents);
        // Zero or less keeps the job's own interval. The upload time-out below needs no such test,
        // since 0 already means the request's own time-out to the job.
        if (repollIntervalMs > 0)
            row->job()->setRepollInterval(repollIntervalMs);
        row->job()->setUploadTransferTimeout(uploadTransferTimeoutMs);
        connect(row, &PdfConverterItemFrame::clearFileButtonClicked, this, &PdfConverterFrame::onClearFileClicked);
        connect(row, &PdfConverterItemFrame::statusChanged, this, &PdfConverterFrame::onFileItemStatusChanged);
        connect(row, &PdfConverterItemFrame::progressChanged, this, &PdfConverterFrame::onProgressChanged);
        connect(row, &PdfConverterItemFrame::fileDownloaded, this, &PdfConverterFrame::onFileDownloaded);
        connect(row, &PdfConverterItemFrame::saveAgainClicked, this, &PdfConverterFrame::onSaveAgainClicked);
        connect(row, &PdfConverterItemFrame::maxLimitError, this, &PdfConverterFrame::maxLimitError);
        // setFile starts the check for an existing PDF, so the job settings and the connections
        // must be in place before it. The row joins the list afterwards: an update raised from
        // inside setFile does not count it yet, which is why the loop ends with an update of its
        // own.
        row->setFile(path);
        rows.append(row);
        ui->scrollAreaWidgetContents->layout()->addWidget(row);
        updateConversionStatus();
    }
}

// Busy is wider than a run: the check for an existing PDF that follows adding a file counts too,
// so drops are refused until it ends.
bool PdfConverterFrame::isAnyRowBusy() const
{
    return std::any_of(rows.cbegin(), rows.cend(), [](const PdfConverterItemFrame* row) { return row->isProcessing(); });
}

void PdfConverterFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Leaving the event unaccepted makes Qt send no drop for this drag, and the panel is not
    // blurred.
    if (isAnyRowBusy() || droppedPdfs(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    auto* blur = new QGraphicsBlurEffect(this);
    blur->setBlurRadius(4.0);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    setGraphicsEffect(blur);
}

void PdfConverterFrame::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    setGraphicsEffect(nullptr);
}

void PdfConverterFrame::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the blur must be removed here, before the early
    // return. Passing null also deletes the effect, which the widget owns.
    setGraphicsEffect(nullptr);
    const QStringList files = droppedPdfs(event->mimeData());
    // Asked again because a row may have become busy between the enter and the drop.
    if (isAnyRowBusy() || files.isEmpty())
        return;
    addFiles(files);
    event->acceptProposedAction();
}

void PdfConverterFrame::onUploadFileClicked()
{
    const QString folder = utils::openStartFolder(settings::kLastOpenedFolder.value());
    const QStringList files =
        PdfAsker::current()->openFiles(this, tr("Upload PDF"), folder, tr("PDF files (*.pdf)"));
    if (files.isEmpty())
        return;
    addFiles(files);
    settings::kLastOpenedFolder.setValue(QFileInfo(files.first()).absolutePath());
}

void PdfConverterFrame::onConvertAndDownloadClicked()
{
    // The queue still holds the last row while the save dialogs of a run are open, so a new run
    // cannot start until they are closed.
    if (!queue.isEmpty()) {
        qWarning().noquote() << "[PdfConverterFrame.onConvertAndDownloadClicked]"
                             << "Queue is not empty";
        return;
    }
    const bool anyExisting = std::any_of(rows.cbegin(), rows.cend(), [](const PdfConverterItemFrame* row) {
        return row->hasExistingPdfWarning();
    });
    if (anyExisting) {
        PdfAsker::Box box;
        box.icon = QMessageBox::Warning;
        box.title = QApplication::applicationName();
        box.textFormat = Qt::RichText;
        box.text = tr("<h3>Some PDF files already exist in Quillon Web.</h3> <p>Click <strong>OK</strong> to proceed "
                      "with existing files without affecting your usage.</p><p>Otherwise click "
                      "<strong>Cancel</strong> and review each file individually. You can then click the warning "
                      "icon next to any file to decide what to do with it.</p>");
        PdfAsker::Button ok;
        ok.standard = QMessageBox::Ok;
        PdfAsker::Button cancel;
        cancel.standard = QMessageBox::Cancel;
        box.buttons = {ok, cancel};
        box.defaultButton = 1;
        // The answer is the index in box.buttons: 0 is OK, and anything else leaves rows, format
        // and earlier results untouched. The default button, 1, is Cancel.
        if (PdfAsker::current()->ask(parentWidget(), box) != 0)
            return;
    }
    const int index = ui->selectFormatComboBox->currentIndex();
    // The format is fixed here for the whole run and for later saving again, and does not follow
    // the combo box. With no selection the index is -1 and the key is empty.
    format = index >= 0 && index < kFormatKeys.size() ? kFormatKeys.at(index) : QString();
    // Must come before resetRows: its update finds no active row and would save whatever the list
    // still held.
    downloadedFiles.clear();
    resetRows();
    runQueue();
}

// Called both to start a run and to move it on. With rows A and B, the start fills the queue with
// A, B and processes A; the end of A removes it and processes B; the end of B leaves the queue
// empty and the run stops.
void PdfConverterFrame::runQueue()
{
    // The queue is filled once per run: only when it was empty on entry,
    // not when its last row has just ended.
    const bool starting = queue.isEmpty();
    if (!starting)
        queue.removeFirst();
    if (starting) {
        // The queue is a copy, so a row added later does not join this run. Marking the rows
        // Queued up front keeps the panel active between two rows, as Queued counts as processing;
        // otherwise the first output would be saved on its own before the second row began.
        queue = rows;
        for (PdfConverterItemFrame* row : qAsConst(queue))
            row->setQueued();
        updateConversionStatus();
    }
    if (queue.isEmpty())
        return;
    // Kept as the last statement: a row that ends at once comes back into runQueue through
    // onFileItemStatusChanged.
    queue.first()->process(format);
}

void PdfConverterFrame::onFileItemStatusChanged(PdfConversionStatus status)
{
    // Runs before the queue moves on. When the last row ends, this call opens the save dialogs
    // while that row is still in the queue, which keeps emptyUnlessRunning from clearing the list
    // meanwhile.
    updateConversionStatus();
    // The run keeps the list where it is, except that a row that failed is
    // brought into view, and stays there while the next rows work.
    if (status == Failed && !queue.isEmpty() && sender() == queue.first())
        ui->scrollArea->ensureWidgetVisible(queue.first());
    // Idle counts as ended, so resetting the row at the head of the queue starts the next one.
    const bool ended = status == Idle || status == DownloadCompleted || status == Failed;
    if (ended && !queue.isEmpty() && sender() == queue.first())
        runQueue();
}

void PdfConverterFrame::onProgressChanged(int progress)
{
    Q_UNUSED(progress)
    updateConversionStatus();
}

void PdfConverterFrame::onFileDownloaded(const DownloadedFile& file)
{
    // The job delivers its output just before it turns DownloadCompleted, so the entry is here
    // when that status triggers the save. Holding the output also keeps its downloaded file from
    // being removed.
    downloadedFiles.append(Delivered{qobject_cast<PdfConverterItemFrame*>(sender()), file});
}

void PdfConverterFrame::updateConversionStatus()
{
    bool active = false;
    bool anyCompleted = false;
    bool anyFailed = false;
    bool allSizesValid = true;
    bool anyProcessing = false;
    int sum = 0;
    for (PdfConverterItemFrame* row : qAsConst(rows)) {
        allSizesValid &= row->isFileSizeValid();
        bool rowActive = row->isProcessing();
        // A check outside a run is processing but not active: it disables the convert, upload and
        // format controls without showing "Processing..." or counting towards the progress.
        if (row->isCheckingExistingPdf())
            rowActive = queue.contains(row);
        anyProcessing |= row->isProcessing();
        active |= rowActive;
        anyCompleted |= row->status() == DownloadCompleted;
        anyFailed |= row->status() == Failed;
        // A file enters the run's set when its row first becomes active and stays after the row
        // has ended, so finished rows keep their share of the average. Rows at 100 and 40 give 140
        // / 2 = 70.
        if (runFiles.contains(row->filePath()) || rowActive) {
            runFiles.insert(row->filePath());
            sum += row->progress();
        }
    }
    int value = runFiles.isEmpty() ? sum : sum / runFiles.size();

    if (!active) {
        runFiles.clear();
        // The files leave the list before the first dialog opens: a status
        // change handled while a dialog is open finds nothing to save again.
        const QList<Delivered> files = std::move(downloadedFiles);
        // A moved-from list has no guaranteed content, so it is emptied explicitly.
        downloadedFiles.clear();
        if (files.size() == 1)
            saveSingleFile(files.first(), format);
        else if (files.size() > 1)
            saveAllAsZip(files, format);
    }
    // What the run came to, once its results were saved or not.
    const PdfRunSummary summary = runSummary();
    if (!active)
        value = summary.progress();

    // A focused control that is about to be disabled (the convert button, a
    // row's remove button) would hand the focus on to the next row and
    // scroll the list to it: the panel holds the focus instead.
    QWidget* focused = QApplication::focusWidget();
    if (anyProcessing && focused && (ui->scrollArea->isAncestorOf(focused) || focused == ui->convertAndDownloadButton
                                     || focused == ui->uploadFileButton || focused == ui->selectFormatComboBox))
        setFocus(Qt::OtherFocusReason);

    ui->conversionStatusFrame->setVisible(active || anyCompleted || anyFailed);
    ui->conversionStatusLabel->setText(active ? QStringLiteral("Processing...") : summary.text());
    ui->conversionStatusProgressBar->setValue(value);
    ui->conversionStatusCloseButton->setVisible(!active && (anyCompleted || anyFailed));
    ui->uploadFileButton->setEnabled(!anyProcessing);
    ui->selectFormatComboBox->setEnabled(!anyProcessing);
    // A single file over the size limit blocks the whole run until its row is removed.
    ui->convertAndDownloadButton->setEnabled(!rows.isEmpty() && !anyProcessing && allSizesValid);
    int height = 0;
    if (!rows.isEmpty()) {
        // Limits the scroll area to the height of its rows: two rows of 40 pixels give 3 + 14 + 80
        // = 97.
        height = 3 + 7 * rows.size();
        for (const PdfConverterItemFrame* row : qAsConst(rows))
            height += row->minimumHeight();
    }
    ui->scrollArea->setMaximumHeight(height);
    ui->removeAllButton->setEnabled(!active);
    ui->fileListToolbar->setVisible(!rows.isEmpty());
}

void PdfConverterFrame::onClearFileClicked()
{
    auto* row = qobject_cast<PdfConverterItemFrame*>(sender());
    if (!row || !rows.contains(row))
        return;
    rows.removeOne(row);
    queue.removeOne(row);
    // Deletion waits for the event loop, because the row is still inside the signal that called
    // this slot.
    row->deleteLater();
    updateConversionStatus();
}

void PdfConverterFrame::emptyUnlessRunning()
{
    // Both tests are needed: the queue is still filled while the last results are being saved,
    // when no row is busy, and a row checking for an existing PDF is busy without being queued.
    if (!queue.isEmpty() || isAnyRowBusy())
        return;
    onRemoveAllClicked();
}

void PdfConverterFrame::onRemoveAllClicked()
{
    for (PdfConverterItemFrame* row : qAsConst(rows)) {
        // A row on its way out reports nothing more to the panel.
        row->disconnect(this);
        row->deleteLater();
    }
    rows.clear();
    queue.clear();
    updateConversionStatus();
}

void PdfConverterFrame::resetRows()
{
    for (PdfConverterItemFrame* row : qAsConst(rows))
        row->reset();
    updateConversionStatus();
}

void PdfConverterFrame::onConversionStatusCloseClicked()
{
    resetRows();
}

void PdfConverterFrame::onSelectFormatComboBoxCurrentIndexChanged()
{
    resetRows();
}

void PdfConverterFrame::onSettingsButtonClicked()
{
    QPoint point = ui->settingsButton->pos();
    point.ry() += ui->settingsButton->height() + 2;
    emit showSettingsMenu(mapToGlobal(point));
    ui->settingsButton->setFocus();
}

bool PdfConverterFrame::saveSingleFile(const Delivered& delivered, const QString& format)
{
    const QString path = pdfsaving::saveResult(this, delivered.file.fileName, format, *delivered.file.output);
    if (path.isEmpty()) {
        // An empty path means nothing was saved. The row then takes over the output, which keeps
        // the file available for onSaveAgainClicked.
        if (delivered.row)
            delivered.row->setNotSaved(delivered.file);
        return false;
    }
    pdfsaving::openFolderOf(path);
    return true;
}

void PdfConverterFrame::saveAllAsZip(const QList<Delivered>& files, const QString& format)
{
    QList<pdfsaving::ArchiveItem> items;
    for (const Delivered& delivered : files)
        items.append(pdfsaving::ArchiveItem{delivered.file.fileName, delivered.file.output->path(), format});
    // The items carry only paths, so the outputs in files must stay held until the archive is
    // written.
    const QString path = pdfsaving::saveArchive(this, items, currentDate());
    if (!path.isEmpty()) {
        pdfsaving::openFolderOf(path);
        return;
    }
    // The archive is saved as a whole or not at all, so without it the rows are marked one by one,
    // and each file can then be saved singly.
    for (const Delivered& delivered : files) {
        if (delivered.row)
            delivered.row->setNotSaved(delivered.file);
    }
}

void PdfConverterFrame::onSaveAgainClicked()
{
    auto* row = qobject_cast<PdfConverterItemFrame*>(sender());
    if (!row || !rows.contains(row) || !row->isNotSaved())
        return;
    // Uses the format of the last run. If this attempt is not saved either, the row stays marked
    // as not saved and can be tried again.
    if (saveSingleFile(Delivered{row, row->unsavedFile()}, format))
        row->setSaved();
    updateConversionStatus();
}

PdfRunSummary PdfConverterFrame::runSummary() const
{
    PdfRunSummary summary;
    for (const PdfConverterItemFrame* row : qAsConst(rows))
        summary.add(row->status(), row->errorText(), !row->isNotSaved());
    return summary;
}
