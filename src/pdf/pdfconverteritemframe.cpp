/*
 * Shows one local file as a row and turns the state of its conversion job into buttons, labels and
 * tooltips. Commands and queries go straight to m_job; its statusRefreshed signal comes back to
 * updateStatus, which redraws the row and passes the status on. A finished download leaves through
 * fileDownloaded. If the receiver can't save it, setNotSaved parks it in m_unsaved until setSaved
 * is called or the job leaves DownloadCompleted. The existing-copy warning lives outside
 * updateStatus: the job's existingPdfFound shows it, and a new file, a start, a retry or a
 * decision in its dialog hides it.
 */
#include "pdfconverteritemframe.h"
#include "ui_pdfconverteritemframe.h"

#include "formsheets.h"
#include "palette.h"
#include "pathsegment.h"
#include "pdfasker.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "styles.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

// The job is a child of the row, so Qt deletes both together. No receiver can be connected to the
// row yet while this runs, so the statusChanged emitted by the first updateStatus reaches nobody.
PdfConverterItemFrame::PdfConverterItemFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::PdfConverterItemFrame)
    , m_job(new PdfConversionJob(QStringLiteral("PdfConverterItemFrame"), this))
{
    styles::setupForm(*ui, this, {{QStringLiteral("horizontalWidget"), {styles::SEPARATOR.name()}}});
    ui->horizontalWidget->setAttribute(Qt::WA_StyledBackground); // a plain widget draws its border only so
    for (QPushButton* button :
         {ui->clearFileButton, ui->retryButton, ui->openInQuillonWebButton, ui->warningButton})
        button->setStyleSheet(styles::flatButtonStyle());
    ui->saveAgainButton->setStyleSheet(styles::textButtonStyle());
    ui->warningButton->hide();

    connect(m_job, &PdfConversionJob::statusRefreshed, this, &PdfConverterItemFrame::updateStatus);
    connect(m_job, &PdfConversionJob::progressChanged, this, &PdfConverterItemFrame::progressChanged);
    connect(m_job, &PdfConversionJob::maxLimitError, this, &PdfConverterItemFrame::maxLimitError);
    // Connected straight to the button because updateStatus doesn't touch it: later status changes
    // leave a raised warning standing.
    connect(m_job, &PdfConversionJob::existingPdfFound, ui->warningButton, &QWidget::show);
    connect(m_job, &PdfConversionJob::downloaded, this, [this](const VelquorConversionOutputPtr& output) {
        // Without a PDF record the output is still sent, with an empty inputFile.
        emit fileDownloaded(DownloadedFile{m_job->pdf() ? m_job->pdf()->inputFile : QString(), output});
    });
    updateStatus();

    connect(ui->clearFileButton, &QPushButton::clicked, this, &PdfConverterItemFrame::clearFileButtonClicked);
    connect(ui->warningButton, &QPushButton::clicked, this, &PdfConverterItemFrame::onWarningButtonClicked);
    connect(ui->openInQuillonWebButton, &QPushButton::clicked, this,
            &PdfConverterItemFrame::onOpenInQuillonWebButtonClicked);
    connect(ui->failureNotificationButton, &QPushButton::clicked, this,
            &PdfConverterItemFrame::onFailureNotificationButtonClicked);
    connect(ui->retryButton, &QPushButton::clicked, this, &PdfConverterItemFrame::onRetryButtonClicked);
    connect(ui->saveAgainButton, &QPushButton::clicked, this, &PdfConverterItemFrame::saveAgainClicked);
}

// Defined here, where the generated form class is complete, because unique_ptr needs the full type
// to delete it.
PdfConverterItemFrame::~PdfConverterItemFrame() = default;

void PdfConverterItemFrame::setFile(const QString& path)
{
    // Hidden before the job gets the file, since its check may raise the warning again; hiding it
    // afterwards could wipe out the newer one.
    ui->warningButton->hide();
    m_job->setFile(path);
}

void PdfConverterItemFrame::process(const QString& format)
{
    ui->warningButton->hide();
    m_job->start(format);
}

void PdfConverterItemFrame::setQueued()
{
    m_job->setQueued();
}

void PdfConverterItemFrame::reset()
{
    m_job->reset();
}

QString PdfConverterItemFrame::filePath() const
{
    return m_job->filePath();
}

PdfConversionStatus PdfConverterItemFrame::status() const
{
    return m_job->status();
}

int PdfConverterItemFrame::progress() const
{
    return m_job->progress();
}

QString PdfConverterItemFrame::errorText() const
{
    return m_job->errorText();
}

bool PdfConverterItemFrame::isProcessing() const
{
    return m_job->isProcessing();
}

bool PdfConverterItemFrame::isCheckingExistingPdf() const
{
    return m_job->status() == CheckingExistingPdf;
}

bool PdfConverterItemFrame::isFileSizeValid() const
{
    return m_job->isFileSizeValid();
}

bool PdfConverterItemFrame::hasExistingPdfWarning() const
{
    // isHidden tells whether the button itself was hidden, so the answer stays right while the
    // whole page is out of sight, when isVisible would be false.
    return !ui->warningButton->isHidden();
}

QString PdfConverterItemFrame::pdfWebUrl() const
{
    if (!m_job->pdf())
        return QString();
    // The three values go in with one arg call, which fills the places in a single pass. A percent
    // sign followed by a digit inside a value is thus not taken for a place marker, as it could be
    // with chained calls.
    return QStringLiteral("%1/%2/pdfs/%3/view")
        .arg(utils::webAppUrl(), utils::pathSegment(settings::kUserName.value()), utils::pathSegment(m_job->pdf()->id));
}

void PdfConverterItemFrame::setNotSaved(const DownloadedFile& file)
{
    // Only a completed job with an output can wait for another save; for other calls the row stays
    // as it is.
    if (m_job->status() != DownloadCompleted || !file.output)
        return;
    m_unsaved = file;
    updateStatus();
}

void PdfConverterItemFrame::setSaved()
{
    // An empty DownloadedFile has no output, which is what isNotSaved tests, so updateStatus goes
    // back to the done label.
    m_unsaved = DownloadedFile();
    updateStatus();
}

bool PdfConverterItemFrame::isNotSaved() const
{
    return m_unsaved.output != nullptr;
}

void PdfConverterItemFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elideFileName();
}

void PdfConverterItemFrame::elideFileName()
{
    // Starts from the job's path and not from the label's text, which may already be shortened:
    // after widening, the lost letters could not be won back from it.
    const QString name = QFileInfo(m_job->filePath()).fileName();
    const int width = ui->uploadedFileNameLabel->width();
    // Before the first layout the label may have no width; the full name then stands in until a
    // resize or status update shortens it.
    if (width > 0)
        ui->uploadedFileNameLabel->setText(
            ui->uploadedFileNameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, width));
    else
        ui->uploadedFileNameLabel->setText(name);
}

void PdfConverterItemFrame::updateStatus()
{
    // A job that starts over has no result waiting to be saved.
    if (m_job->status() != DownloadCompleted)
        m_unsaved = DownloadedFile();
    const bool hasPdf = m_job->pdf() != nullptr;
    ui->openInQuillonWebButton->setEnabled(hasPdf);
    ui->openInQuillonWebButton->setToolTip(hasPdf ? tr("Open PDF in Quillon Web")
                                                  : tr("Link will be available after upload"));
    // Receivers run inside this signal and may call setNotSaved or setSaved, which enter
    // updateStatus again. The lines below read the job and m_unsaved afresh, so the outer call
    // ends with the same picture as the nested one.
    emit statusChanged(m_job->status());
    ui->clearFileButton->setEnabled(!m_job->isProcessing());
    elideFileName();
    const QString failure = m_job->errorText().isEmpty() ? tr("Something went wrong") : m_job->errorText();
    ui->failureNotificationButton->setToolTip(failure);
    const bool failed = m_job->status() == Failed;
    ui->failureNotificationButton->setVisible(failed);
    ui->retryButton->setVisible(failed);
    const bool completed = m_job->status() == DownloadCompleted;
    // Completed with nothing in m_unsaved shows the done label; completed with a parked output
    // shows the not-saved label and its button; in other states all three are hidden.
    ui->doneLabel->setVisible(completed && !isNotSaved());
    ui->notSavedLabel->setVisible(completed && isNotSaved());
    ui->saveAgainButton->setVisible(completed && isNotSaved());
    const bool valid = m_job->isFileSizeValid();
    ui->horizontalWidgetWarning->setVisible(!valid);
    // Equal minimum and maximum fix the row's height: 43 pixels, or 73 when the size warning needs
    // its own line.
    setMinimumHeight(valid ? 43 : 73);
    setMaximumHeight(valid ? 43 : 73);
    ui->uploadedFileNameLabel->setStyleSheet(valid ? QStringLiteral("border: none;")
                                                   : QStringLiteral("border: none; color: gray;"));
}

void PdfConverterItemFrame::onRetryButtonClicked()
{
    ui->warningButton->hide();
    m_job->retry();
}

void PdfConverterItemFrame::onFailureNotificationButtonClicked()
{
    const QString text = m_job->errorText().isEmpty() ? tr("Something went wrong") : m_job->errorText();
    PdfAsker::current()->ask(parentWidget(), PdfAsker::warning(text));
}

void PdfConverterItemFrame::onOpenInQuillonWebButtonClicked()
{
    // pdfWebUrl is empty without a record, but updateStatus keeps this button disabled in that
    // case.
    QDesktopServices::openUrl(QUrl(utils::addExpectedEmail(pdfWebUrl())));
}

void PdfConverterItemFrame::onWarningButtonClicked()
{
    if (!m_job->pdf())
        return;
    PdfAsker::Box box;
    box.icon = QMessageBox::Warning;
    box.title = QApplication::applicationName();
    box.textFormat = Qt::RichText;
    box.text = tr("<h3>This PDF file already exists in Quillon Web.</h3> <p>Click \"Upload anyway\" to upload the "
                  "file again or continue to use the <a href=\"")
               + pdfWebUrl() + tr("\">existing file</a> without affecting your usage.</p>");
    PdfAsker::Button uploadAnyway;
    uploadAnyway.text = tr("  Upload anyway  ");
    uploadAnyway.role = QMessageBox::AcceptRole;
    PdfAsker::Button useExisting;
    useExisting.text = tr("  Use existing file  ");
    useExisting.role = QMessageBox::RejectRole;
    PdfAsker::Button cancel;
    cancel.standard = QMessageBox::Cancel;
    cancel.hidden = true;
    box.buttons = {uploadAnyway, useExisting, cancel};
    // Buttons are counted from 0 in the order of the list above, so 1 preselects using the
    // existing file.
    box.defaultButton = 1;

    const int answer = PdfAsker::current()->ask(parentWidget(), box);
    // Answer 0 makes the job upload again and drop the record it found; 1 keeps the record. Both
    // settle the question and hide the warning, while another answer leaves it up to be asked
    // again.
    if (answer == 0) {
        m_job->setUploadAnyway(true);
        m_job->forgetPdf();
    }
    if (answer == 0 || answer == 1)
        ui->warningButton->hide();
    updateStatus();
}
