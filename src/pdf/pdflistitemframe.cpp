/*
 * Shows one PDF of the list as a row and turns its buttons into work for the row's conversion job.
 * The job drives the row in return: its refreshed status runs updateStatus, which sets the buttons
 * and passes the status on, while its progress and finished downloads leave as the row's own
 * signals. Deletion runs beside the job as a request of its own, with the deleting flag held from
 * the confirmed question until the answer arrives. Since the job knows nothing of that flag,
 * updateStatus is called by hand when a deletion starts and ends.
 */
#include "pdflistitemframe.h"
#include "ui_pdflistitemframe.h"

#include "apihandler.h"
#include "deletepdfrequest.h"
#include "formsheets.h"
#include "palette.h"
#include "pathsegment.h"
#include "pdfasker.h"
#include "provider.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "styles.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QUrl>

using namespace VelquorAPI;

PdfListItemFrame::PdfListItemFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::PdfListItemFrame)
    , m_job(new PdfConversionJob(QStringLiteral("PdfListItemFrame"), this))
{
    styles::setupForm(*ui, this, {{QStringLiteral("horizontalWidget"), {styles::SEPARATOR.name()}}});
    ui->horizontalWidget->setAttribute(Qt::WA_StyledBackground); // a plain widget draws its border only so
    for (QPushButton* button :
         {ui->deleteFileButton, ui->retryButton, ui->openInQuillonWebButton, ui->downloadButton})
        button->setStyleSheet(styles::flatButtonStyle());

    connect(m_job, &PdfConversionJob::statusRefreshed, this, &PdfListItemFrame::updateStatus);
    connect(m_job, &PdfConversionJob::progressChanged, this, &PdfListItemFrame::progressChanged);
    // The job's PDF names the file; the name kept by setPdf stands in when the job holds no PDF at
    // that moment.
    connect(m_job, &PdfConversionJob::downloaded, this,
            [this](const VelquorConversionOutputPtr& output, const QString& format) {
                emit fileDownloaded(
                    DownloadedFileWithFormat{m_job->pdf() ? m_job->pdf()->inputFile : m_fileName, output, format});
            });
    // Called once by hand so that the buttons, the failure badge and the fixed height are right
    // before the job reports anything.
    updateStatus();
    ui->uploadedFileNameLabel->installEventFilter(this);

    connect(ui->deleteFileButton, &QPushButton::clicked, this, &PdfListItemFrame::onDeleteButtonClicked);
    connect(ui->openInQuillonWebButton, &QPushButton::clicked, this,
            &PdfListItemFrame::onOpenInQuillonWebButtonClicked);
    connect(ui->failureNotificationButton, &QPushButton::clicked, this,
            &PdfListItemFrame::onFailureNotificationButtonClicked);
    connect(ui->retryButton, &QPushButton::clicked, this, &PdfListItemFrame::onRetryButtonClicked);
    connect(ui->downloadButton, &QPushButton::clicked, this, &PdfListItemFrame::onDownloadButtonClicked);
}

PdfListItemFrame::~PdfListItemFrame() = default;

void PdfListItemFrame::setPdf(const VelquorPDFPtr& pdf)
{
    // The name is stored before the job gets the PDF: if the job refreshes its status from within
    // setPdf, updateStatus already elides the new name.
    m_fileName = pdf ? pdf->inputFile : QString();
    m_job->setPdf(pdf);
}

void PdfListItemFrame::reset()
{
    // Only the job is reset; m_fileName keeps the last name until setPdf is called again.
    m_job->reset();
}

PdfConversionStatus PdfListItemFrame::status() const
{
    return m_job->status();
}

int PdfListItemFrame::progress() const
{
    return m_job->progress();
}

QString PdfListItemFrame::errorText() const
{
    return m_job->errorText();
}

bool PdfListItemFrame::isProcessing() const
{
    return m_job->isProcessing();
}

QString PdfListItemFrame::failureText() const
{
    // errorText() may be empty, so the badge's tooltip and the warning take their text from here
    // and always have something to show.
    return m_job->errorText().isEmpty() ? tr("Something went wrong") : m_job->errorText();
}

void PdfListItemFrame::updateStatus()
{
    ui->openInQuillonWebButton->setEnabled(m_job->pdf() && !deleting);
    // Emitted on every call, also when only the deleting flag changed, so listeners must cope with
    // the same status twice. A directly connected slot runs before the delete and download buttons
    // below are updated.
    emit statusChanged(m_job->status());
    // A deletion counts as busy here, while isProcessing() speaks for the job alone; whoever needs
    // both must ask isDeleting() too.
    const bool busy = m_job->isProcessing() || deleting;
    ui->deleteFileButton->setEnabled(!busy);
    ui->downloadButton->setEnabled(!busy);
    elideFileName();
    ui->failureNotificationButton->setToolTip(failureText());
    const bool failed = m_job->status() == Failed;
    ui->failureNotificationButton->setVisible(failed);
    ui->retryButton->setVisible(failed);
    // Equal minimum and maximum pin the row to 43 pixels, whatever height the layout offers.
    setMinimumHeight(43);
    setMaximumHeight(43);
    ui->uploadedFileNameLabel->setStyleSheet(QStringLiteral("border: none;"));
}

void PdfListItemFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elideFileName();
}

bool PdfListItemFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->uploadedFileNameLabel && event->type() == QEvent::Resize)
        elideFileName();
    return QFrame::eventFilter(watched, event);
}

void PdfListItemFrame::elideFileName()
{
    QString name = m_fileName;
    // Either kind of slash ends the folder part. In "a/b\c.pdf" they stand at 1 and 3, so mid(4)
    // leaves "c.pdf"; without a slash both searches give -1 and mid(0) keeps the whole name.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    const int width = ui->uploadedFileNameLabel->width();
    // A label that has no width yet gets the full name. Each call starts again from m_fileName, so
    // a label that grows wins back the letters cut earlier.
    if (width > 0)
        name = ui->uploadedFileNameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, width);
    ui->uploadedFileNameLabel->setText(name);
}

void PdfListItemFrame::onDownloadButtonClicked()
{
    ui->downloadButton->setFocus();
    QList<PdfAsker::MenuEntry> entries;
    const VelquorPDFPtr pdf = m_job->pdf();
    if (pdf && !pdf->pdf.isEmpty())
        entries.append({tr("Original PDF"), QStringLiteral("pdf")});
    entries.append({tr("Markdown"), QStringLiteral("md")});
    entries.append({tr("Markdown (with images)"), QStringLiteral("md.zip")});
    entries.append({tr("Velquor Markdown"), QStringLiteral("vmd")});
    entries.append({tr("Velquor Markdown (with images)"), QStringLiteral("vmd.zip")});
    entries.append({tr("DOCX"), QStringLiteral("docx")});
    entries.append({tr("PowerPoint"), QStringLiteral("pptx")});
    entries.append({tr("XLSX (tables only)"), QStringLiteral("xlsx")});
    entries.append({tr("LaTeX"), QStringLiteral("tex.zip")});
    entries.append({tr("HTML"), QStringLiteral("html")});
    entries.append({tr("Overleaf"), QStringLiteral("overleaf")});

    const QPoint below = ui->downloadButton->mapToGlobal(QPoint(0, ui->downloadButton->height() + 2));
    const QString key = PdfAsker::current()->chooseFromMenu(this, below, entries);
    if (key.isEmpty())
        return;
    // Each other key is a format the job converts to; the original exists already and is fetched
    // without a conversion.
    if (key == QLatin1String("pdf"))
        m_job->downloadOriginal();
    else
        m_job->start(key);
}

void PdfListItemFrame::onRetryButtonClicked()
{
    m_job->retry();
}

void PdfListItemFrame::onFailureNotificationButtonClicked()
{
    PdfAsker::current()->ask(parentWidget(), PdfAsker::warning(failureText()));
}

void PdfListItemFrame::onOpenInQuillonWebButtonClicked()
{
    QString address;
    // All three values go into a single arg call, which fills the markers in one pass. With
    // chained calls, a user name holding "%2F" would have its "%2" replaced by the id.
    if (m_job->pdf())
        address = QStringLiteral("%1/%2/pdfs/%3/view")
                      .arg(utils::webAppUrl(), utils::pathSegment(settings::kUserName.value()),
                           utils::pathSegment(m_job->pdf()->id));
    QDesktopServices::openUrl(QUrl(utils::addExpectedEmail(address), QUrl::TolerantMode));
}

void PdfListItemFrame::onDeleteButtonClicked()
{
    PdfAsker::Box box;
    box.title = QApplication::applicationName();
    box.textFormat = Qt::RichText;
    box.text = tr("<p>Are you sure you want to delete your PDF?</p><p>This action is not reversible. You won't be "
                  "able to restore it.</p>");
    PdfAsker::Button yes;
    yes.standard = QMessageBox::Yes;
    yes.text = tr("Delete PDF");
    PdfAsker::Button cancel;
    cancel.standard = QMessageBox::Cancel;
    box.buttons = {yes, cancel};
    box.fixedSize = true;
    // Only the answer 0 goes on, which stands for the first entry of box.buttons, so the delete
    // button has to stay first there.
    if (PdfAsker::current()->ask(this, box) != 0)
        return;
    // Tested after the question, not before: while it was open the row may have lost its PDF or
    // begun another deletion.
    if (!m_job->pdf() || deleting)
        return;
    // Set before exec, so that an answer delivered at once can clear it and the updateStatus below
    // shows the final state.
    deleting = true;
    auto* request = Provider::instance()->createDeletePdfRequest();
    connect(request, &Request::finished, this, &PdfListItemFrame::onDeletePdfFinished);
    request->exec(m_job->pdf()->id);
    updateStatus();
}

void PdfListItemFrame::onDeletePdfFinished(ResultPtr result)
{
    // The request is still emitting its signal here, so it is freed by deleteLater and not deleted
    // directly.
    if (QObject* request = sender())
        request->deleteLater();
    deleting = false;

    bool failed = true;
    // The first matching case decides what is logged, and only the last branch counts as success.
    // A network error is the one case also passed to sendLog.
    if (!result) {
        qWarning().noquote() << "[PdfListItemFrame::onDeletePdfFinished]" << "Invalid request result";
    } else if (!result->apiErrors.isEmpty()) {
        QString messages;
        for (const ApiError& error : result->apiErrors)
            messages += error.message + QLatin1Char('\n');
        qWarning().noquote() << "[PdfListItemFrame::onDeletePdfFinished]" << messages;
    } else if (result->netError.isError()) {
        const QString summary = QStringLiteral("Delete PDF failed, net error: %1 %2")
                                    .arg(result->netError.code)
                                    .arg(result->netError.text);
        qWarning().noquote() << "[PdfListItemFrame::onDeletePdfFinished]" << summary;
        APIHandler::sendLog(summary, QStringLiteral("error"), QString());
    } else if (result->isError()) {
        qWarning().noquote() << "[PdfListItemFrame::onDeletePdfFinished]" << APIHandler::kGenericErrorText;
    } else {
        failed = false;
    }

    if (failed) {
        const QString name = m_job->pdf() ? m_job->pdf()->inputFile : m_fileName;
        PdfAsker::current()->ask(
            this, PdfAsker::warning(tr("Failed to delete PDF \"%1\".").arg(name), tr("PDF deletion failed")));
    } else {
        // The row is used again right after this signal, so a slot that removes the row must leave
        // its destruction to deleteLater.
        emit fileDeleted();
    }
    updateStatus();
}
