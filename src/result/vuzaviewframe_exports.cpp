// The vuza view's exports: the rendered and the original picture (copied or
// opened), the CSV file and the DOCX document. DOCX: the service converts the
// vuza's text, the view polls the job, downloads the document into the download
// folder and opens it; what each reply leads to is decided in docxexport.

#include "vuzaviewframe.h"

#include "apihandler.h"
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "createconversionrequest.h"
#include "docxexport.h"
#include "equations.h"
#include "filemodes.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "imagecreator.h"
#include "imageutils.h"
#include "picturemimedata.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "vuzaviewframe_p.h"
#include "vuzaviewrules.h"
#include "webaddress.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QTimer>

#include <limits>

using namespace vuzaviewframe;

namespace {

// Kept in one place because ImageReadyHandler both logs this text and shows it to the user, so the
// log and the message box carry the same words.
const QString kDpiMessage = QStringLiteral(
    "The DPI value is too high for this image so we can't process your request. Please use lower DPI for this image");

} // namespace
// The path returned is not promised to be free: SaveImage tests it once more for an existing file
// before it writes.
QString VuzaViewFrame::uniqueFilePath(const QString& path)
{
    return vuzaview::uniqueFilePath(path);
}

// The stored vuza is only a precondition here. What gets written comes from csvValues, and of
// several entries only the first reaches the file.
void VuzaViewFrame::exportCsv()
{
    if (!storedShownVuza())
        return;
    // This check also guards csvValues.first() further down, which must not be called on an empty
    // list.
    if (csvValues.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Velquor Quarvint Tool"), QStringLiteral("Nothing to export"),
                                 QMessageBox::Ok);
        return;
    }
    const QString path = saveFileQuestion(this, QStringLiteral("Export CSV"),
                                          utils::proposedSavePath(QStringLiteral("%1/Doc.csv").arg(downloadLocation())),
                                          QStringLiteral("CSV files (*.csv)"));
    // Leaving on an empty path happens before the button is disabled, so there is nothing to
    // restore.
    if (path.isEmpty())
        return;
    // Success and failure both run on to the line that enables the button again. While the failure
    // message is open, the button stays disabled.
    ui.but_export_csv->setEnabled(false);
    QString error;
    if (!vuzaview::writeTextFile(path, csvValues.first(), &error)) {
        qWarning().noquote() << kTag << "CSV export failed:" << path << error;
        QMessageBox::information(this, QStringLiteral("Warning"),
                                 QStringLiteral("Can't access the file %1").arg(path), QMessageBox::Ok);
    }
    ui.but_export_csv->setEnabled(true);
}

// Chooses the source the picture is drawn from. A plain formula with LaTeX is drawn from the
// LaTeX. Chemistry, tables, lists and vuzas without LaTeX are drawn from the text as markdown.
ImageRenderJob VuzaViewFrame::resultImageJob(const VelquorVuzaPtr& vuza) const
{
    const QString text = store()->vuzaText(vuza);
    const QString latex = store()->vuzaLatex(vuza);
    ImageRenderJob job;
    if (!latex.isEmpty() && !isChemistryText(text) && !hasTabularEnvironment(text) && !hasListEnvironment(text)) {
        job.text = latex;
        job.markdown = false;
        job.noMargin = false;
    } else {
        job.text = text;
        job.markdown = true;
        // Among the markdown jobs only tables lose their margin: a text with a tabular environment
        // gives true, a list or a structure without one gives false.
        job.noMargin = hasTabularEnvironment(text);
    }
    job.preset = imagePreset;
    return job;
}

// Only starts the drawing and puts nothing on the clipboard. The picture arrives later in
// ImageReadyHandler, so true means "started", and copyImage and openImage store it as their
// pending flag.
bool VuzaViewFrame::copyResultImage()
{
    // Half the screen less 20 pixels, so a screen 1920 wide gives 940. The layout code passes the
    // same field to resultSizing, so a change here reaches the size of the rendered result too.
    fallbackViewWidth = screenRect.width() / 2 - 20;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return false;
    if (!imageCreator->createImage(resultImageJob(vuza)))
        return false;
    // The loading page and its movie stay on until ImageReadyHandler switches back to page 0,
    // which it does for a null picture as well.
    ui.stackLoading->setCurrentIndex(1);
    loadingMovie->start();
    return true;
}

// The "OCR" row auto-copy will take, with the button rows as the page's
// formats will show them (none for a structure, the TSV copy for a table,
// the MS Word MathML for a formula): a hidden button row steps on to the
// next, as a selection does.
bool VuzaViewFrame::autoCopyTakesPicture(const QString& text) const
{
    if (!settings::kAutocopyVuza.value() || currentTabName() != QLatin1String("OCR"))
        return false;
    const bool chemistry = isChemistryText(text);
    const bool tabular = hasTabularEnvironment(text);
    // Chemistry wins over a table in the first three arguments, while the last one follows the
    // table alone. A formula gives false, true, false, false; a table true, false, false, true; a
    // structure holding a table false, false, true, true.
    const vuzaview::ResultButtons shown =
        vuzaview::resultButtons(tabular && !chemistry, !tabular && !chemistry, chemistry, tabular);
    const int row = vuzaview::restoredResultRow(utils::lastSelectedRows(), shown, std::numeric_limits<int>::max());
    // Row 2 is the picture row, the same number copyImage passes to noteSelectedRow. The two must
    // change together.
    return vuzaview::forwardResultRow(row, shown) == 2;
}

// The picture auto-copy is to copy is drawn while the result's own render
// settles, so that it is on the clipboard when the rows are; should the
// selection go elsewhere, it is never copied. It starts once the window is
// laid out (one in the tray is, unseen, right after the result is shown): a
// web view not on show lays its page out at no width of its own, and the
// picture would come out narrow.
void VuzaViewFrame::drawPictureAhead()
{
    // The id is captured by value when the call is queued, so the lambda can tell whether another
    // vuza has been shown since. With this view as the context object, the queued call is dropped
    // if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, id = shownVuza.id] {
            const VelquorVuzaPtr vuza = storedShownVuza();
            if (!vuza || vuza->id != id || !isVisible() || !hasContent(vuza)
                || !autoCopyTakesPicture(store()->vuzaText(vuza)))
                return;
            // Neither pending flag is set here, so drawing ahead does not by itself lead
            // ImageReadyHandler to copy or open anything.
            imageCreator->prepareImage(resultImageJob(vuza));
        },
        Qt::QueuedConnection);
}

// A copy and an opening exclude each other: each clears the other's flag before it starts, so the
// latest request decides what happens to the picture.
void VuzaViewFrame::copyImage()
{
    noteSelectedRow(0, 2);
    ui.but_webcopyimage->setFocus();
    hideCopiedBadges();
    openImagePending = false;
    copyImagePending = copyResultImage();
}

void VuzaViewFrame::openImage()
{
    hideCopiedBadges();
    copyImagePending = false;
    openImagePending = copyResultImage();
}

// Serves both copyImage and openImage; the pending flags tell what the picture was asked for. With
// neither set, a finished picture only ends the loading display.
void VuzaViewFrame::ImageReadyHandler(QImage image)
{
    ui.stackLoading->setCurrentIndex(0);
    loadingMovie->stop();
    if (image.isNull()) {
        // Both flags are dropped before any early return, so a later picture is not taken for the
        // answer to this failed request.
        copyImagePending = false;
        openImagePending = false;
        // A picture cancelled, or one no renderer can draw any more (the
        // user has been told to start the program again), is no error of
        // its resolution.
        if (imageCreator->isCancelled() || !imageCreator->canDraw())
            return;
        APIHandler::sendLog(kDpiMessage, QStringLiteral("error"), QString());
        QMessageBox::information(this, QCoreApplication::applicationName(), kDpiMessage, QMessageBox::Ok);
        return;
    }
    if (copyImagePending) {
        copyImagePending = false;
        // The clipboard gets PNG bytes whatever format the preset names, while the recorded format
        // follows the preset: a format named jpg is noted as jpg_ocr.
        QApplication::clipboard()->setMimeData(new PictureMimeData(imageCreator->pngBytes(image)));
        lastCopied.format = QStringLiteral("%1_ocr").arg(imageFormatName(imagePreset.format));
        lastCopied.kind = 3;
        showBadge(ui.lb_copied_web_);
    }
    if (openImagePending) {
        openImagePending = false;
        // An empty path needs no message here, as SaveImage has already told the user the reason.
        const QString path = SaveImage(image, imagePreset.format);
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

// Returns the path of the written file, or an empty string after any failure. The fail lambda
// logs, shows the reason and yields that empty string, so each check can end with a single return.
QString VuzaViewFrame::SaveImage(const QImage& image, ImageFormat format)
{
    // A picture that could not be saved is said so, with the reason.
    const auto fail = [this](const QString& reason) {
        qWarning().noquote() << "[VuzaViewFrame::SaveImage]" << reason;
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             tr("The picture could not be saved: %1.").arg(reason), QMessageBox::Ok);
        return QString();
    };
    const QString folder = downloadLocation();
    if (folder.isEmpty())
        return fail(tr("there is no folder for downloads"));
    // mkpath also succeeds when the folder is already there, so no separate check for its
    // existence is needed.
    if (!QDir().mkpath(folder))
        return fail(tr("the folder %1 can't be made").arg(folder));
    const QString name = imageFormatName(format);
    // The time is written with dashes, as in 09-03-07, because Windows allows no colons in file
    // names. It is exact only to the second, so two pictures saved within one second depend on
    // uniqueFilePath to differ.
    const QString path = uniqueFilePath(
        QStringLiteral("%1/velquor %2.%3")
            .arg(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")), name));
    if (QFileInfo::exists(path))
        return fail(tr("there is no free file name for %1").arg(path));
    QString error;
    // The format name serves as file extension and as the writer's format. The Latin-1 bytes are a
    // temporary that lives until this call ends, so the pointer must not be kept beyond it.
    if (!vuzaview::saveImageExclusive(image, path, name.toLatin1().constData(), &error))
        return fail(tr("%1 can't be written (%2)").arg(path, error));
    return path;
}

void VuzaViewFrame::refreshImagePreset()
{
    const QVariant stored = settings::kSavedPreset.value();
    // A setting that is absent or holds another type falls back to a default Preset, so the button
    // texts below have a format to name.
    imagePreset = stored.userType() == qMetaTypeId<Preset>() ? stored.value<Preset>() : Preset();
    const QString name = imageFormatName(imagePreset.format).toUpper();
    ui.but_webcopyimage->setText(QStringLiteral("Copy %1").arg(name));
    ui.but_webopenimage->setText(QStringLiteral("Open %1").arg(name));
}

// Returns false, with selection, badges and clipboard untouched, when there is no picture address
// or no picture could be had.
bool VuzaViewFrame::copyOriginalImage()
{
    if (shownVuza.imageUrl.isEmpty())
        return false;
    const ImageRecord record = store()->imageController()->originalImage(shownVuza.id, shownVuza.imageUrl, true);
    const QImage image = store()->imageController()->picture(record);
    if (image.isNull())
        return false;
    noteSelectedRow(2, 0);
    ui.but_origincopypng->setFocus();
    hideCopiedBadges();
    // A result picture still being drawn for a copy would land on the clipboard later and replace
    // the original put there now.
    if (copyImagePending)
        imageCreator->cancel();
    QApplication::clipboard()->setImage(image);
    lastCopied.format = QStringLiteral("png_original");
    lastCopied.kind = 3;
    showBadge(ui.lb_copied_origin_);
    return true;
}

void VuzaViewFrame::openOriginalUrl()
{
    if (!shownVuza.imageUrl.isEmpty())
        utils::openWebAddress(QUrl(shownVuza.imageUrl), QStringLiteral("the original picture"));
}

// The interval is the wait between polls. The bound goes to afterPoll together with the time since
// openDocx began, so it covers the whole job and not a single request.
void VuzaViewFrame::setDocxPolling(int intervalMs, int boundMs)
{
    conversionPollTimer->setInterval(intervalMs);
    conversionPollBoundMs = boundMs;
}

// Gives the bare file name without the folder; where a full path is needed, the folder is put in
// front.
QString VuzaViewFrame::nextFreeDocxPath() const
{
    return docxexport::nextFreeName(downloadFolder);
}

// Starts a chain of create, poll and download, each step begun by the reply to the one before. The
// button stays disabled until the chain ends in an opened document or a message.
void VuzaViewFrame::openDocx()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza) {
        QMessageBox::information(this, QStringLiteral("Velquor Quarvint Tool"), QStringLiteral("Nothing to export"),
                                 QMessageBox::Ok);
        return;
    }
    ui.openDocxButton->setEnabled(false);
    const QString name = nextFreeDocxPath();
    // The earlier job and its waiting poll are dropped first, so an old timer can't poll in the
    // middle of the new export.
    conversion.reset();
    conversionPollTimer->stop();
    conversionClock.start();
    // What the view shows: the text with its local edits, else the LaTeX.
    QString text = store()->vuzaText(vuza);
    if (text.isEmpty())
        text = store()->vuzaLatex(vuza);
    // Taken once and reused for the polls and the download, so the whole job runs under the
    // session that created it.
    conversionSession = accountSession();
    auto* request = VelquorAPI::Provider::instance()->createCreateConversionRequest(conversionSession);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onCreateConversionFinished);
    // Set before the request is sent, so its reply is recognised however soon it comes.
    // Overwriting the field also makes the reply of any earlier request stale.
    conversionRequest = request;
    request->execText(text, name, docxexport::kFormat);
}

// Each reply slot calls this first, and once: besides answering, it disposes of the request that
// sent the reply. Stale replies are cleaned up too, then ignored by the caller. Without a sender,
// as in a direct call, the reply counts as current.
bool VuzaViewFrame::isCurrentConversionReply()
{
    QObject* from = sender();
    // Deferred, because the request is still in the middle of emitting its signal.
    if (from)
        from->deleteLater();
    return !from || from == conversionRequest.data();
}

void VuzaViewFrame::onCreateConversionFinished(VelquorAPI::ResultPtr result)
{
    if (!isCurrentConversionReply())
        return;
    const docxexport::Step step = docxexport::afterCreate(result);
    if (step.action == docxexport::Action::Fail) {
        if (!step.logLine.isEmpty())
            qWarning().noquote() << "[VuzaViewFrame::onCreateConversionFinished]" << step.logLine;
        showDocxExportError(step.shownText);
        return;
    }
    // The unchecked cast relies on the Fail branch above having returned for any result that holds
    // no conversion.
    conversion = std::static_pointer_cast<VelquorAPI::ConversionResult>(result)->conversion;
    // The first poll goes out at once; the timer's wait applies only between later polls.
    pollConversion();
}

void VuzaViewFrame::pollConversion()
{
    if (!conversion)
        return;
    auto* request = VelquorAPI::Provider::instance()->createGetConversionRequest(conversionSession);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onPollConversionFinished);
    conversionRequest = request;
    request->exec(conversion->id);
}

void VuzaViewFrame::onPollConversionFinished(VelquorAPI::ResultPtr result)
{
    if (!isCurrentConversionReply())
        return;
    // The clock has run since openDocx, so time spent creating the job and waiting for replies
    // counts towards the bound.
    const docxexport::Step step = docxexport::afterPoll(result, conversionClock.elapsed(), conversionPollBoundMs);
    if (step.action == docxexport::Action::Fail) {
        qWarning().noquote() << "[VuzaViewFrame::onPollConversionFinished]" << step.logLine;
        if (step.remoteLog)
            APIHandler::sendLog(step.logLine, QStringLiteral("error"), QString());
        showDocxExportError(step.shownText);
        return;
    }
    // The newer state replaces the old one before the download, which reads the output path from
    // it.
    conversion = std::static_pointer_cast<VelquorAPI::ConversionResult>(result)->conversion;
    if (step.action == docxexport::Action::Download)
        downloadConversionOutput();
    else
        conversionPollTimer->start();
}

void VuzaViewFrame::downloadConversionOutput()
{
    const QString path = docxexport::outputPath(conversion);
    // A job can be reported ready and still offer no output path; the export then ends with a
    // message instead of a request.
    if (path.isEmpty()) {
        qWarning().noquote() << "[VuzaViewFrame::downloadConversionOutput]"
                             << "Output format is not found";
        showDocxExportError(docxexport::kNoOutputText);
        return;
    }
    auto* request = VelquorAPI::Provider::instance()->createGetConversionOutputRequest(conversionSession);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onDownloadOutputFormatFinished);
    conversionRequest = request;
    // Written beside where it goes, as it arrives, and then moved there.
    if (QFileInfo(downloadFolder).isDir() || utils::makeFolderFor(downloadFolder, utils::FileUse::UserDocument))
        request->setFolder(downloadFolder);
    request->exec(path);
}

void VuzaViewFrame::onDownloadOutputFormatFinished(VelquorAPI::ResultPtr result)
{
    static const char tag[] = "[VuzaViewFrame::onDownloadOutputFormatFinished]";
    if (!isCurrentConversionReply())
        return;
    // Every branch below ends the export, so the button is freed here. A stale reply has returned
    // already and leaves the button of a newer export disabled.
    ui.openDocxButton->setEnabled(true);
    const docxexport::Step step = docxexport::afterDownload(result);
    if (step.action == docxexport::Action::CannotWrite) {
        // Where the document was going: the name it would have had.
        qWarning().noquote() << tag << step.logLine;
        // This path is only worked out for the message; nothing is written to it here.
        showCannotAccessFile(downloadFolder + QLatin1Char('/') + docxexport::nextFreeName(downloadFolder));
        return;
    }
    if (step.action == docxexport::Action::Fail) {
        qWarning().noquote() << tag << step.logLine;
        if (step.remoteLog)
            APIHandler::sendLog(step.logLine, QStringLiteral("error"), QString());
        showDocxExportError(step.shownText);
        return;
    }
    // The name is chosen anew: files may have appeared since the job started.
    const VelquorConversionOutputPtr output =
        std::static_pointer_cast<VelquorAPI::ConversionOutputResult>(result)->output;
    // Dereferencing the output relies on both failure actions having returned above.
    const docxexport::Saved saved = docxexport::save(downloadFolder, *output);
    if (!saved.ok) {
        qWarning().noquote() << tag << "Can't save the document to" << saved.path + ":" << saved.error;
        showCannotAccessFile(saved.path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(saved.path));
}

void VuzaViewFrame::showCannotAccessFile(const QString& path)
{
    QMessageBox::information(this, QStringLiteral("Warning"), QStringLiteral("Can't access the file %1").arg(path),
                             QMessageBox::Ok);
}

// Ends the export for failures at any stage. The create, poll and missing-output failures arrive
// with the button still disabled, so it must be enabled here or no further export could be
// started.
void VuzaViewFrame::showDocxExportError(const QString& text)
{
    ui.openDocxButton->setEnabled(true);
    QMessageBox::warning(this, QStringLiteral("Warning"), text, QMessageBox::Ok);
}
