/*
 * Decides what follows each reply of the DOCX export and puts the finished document in place. The
 * functions for the replies keep no state: each turns one reply into a Step, testing its type
 * first, then its failures, and success last. A created job is polled until it completes, fails or
 * runs out of time; then its output is downloaded and saved. Both forms of save share one loop
 * that picks a free name and moves the file there; they differ in where the file comes from, a
 * temporary written here or a download already on disk.
 */
#include "docxexport.h"

#include "apihandler.h"
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "filemodes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace docxexport {

const QString kFormat = QStringLiteral("docx");
const QString kNoOutputText = QStringLiteral("The DOCX document could not be downloaded. The service gave no address "
                                             "for the finished document.");

namespace {

// How often a name that was free when chosen may turn out taken at the move.
constexpr int kMoveAttempts = 100;

const QString kNotMade = QStringLiteral("The DOCX document could not be made. ");
const QString kNotDownloaded = QStringLiteral("The DOCX document could not be downloaded. ");

// Takes the shown text first, while Step holds it last. Without a log line the failure leaves
// none.
Step fail(const QString& shownText, const QString& logLine = QString(), bool remoteLog = false)
{
    return Step{Action::Fail, logLine, remoteLog, shownText};
}

// What went wrong with a failed reply, in words a user reads: the
// service's messages, what the network failure means, or the generic text.
QString failureText(const VelquorAPI::Result& result)
{
    if (!result.apiErrors.isEmpty()) {
        QStringList messages;
        for (const VelquorAPI::ApiError& error : result.apiErrors)
            messages.append(error.message);
        return messages.join(QLatin1Char(' '));
    }
    if (result.netError.isError())
        return result.netError.userText();
    return APIHandler::kGenericErrorText;
}

QString joinedMessages(const QVector<VelquorAPI::ApiError>& errors)
{
    QString text;
    for (const VelquorAPI::ApiError& error : errors)
        text += error.message + QLatin1Char('\n');
    return text;
}

// The steps shared by the poll and the download reply: service errors, a
// network error, any other failure.
bool failedReply(const VelquorAPI::Result& result, const QString& networkSummary, const QString& shownStart,
                 Step* step)
{
    // Without a failure `*step` stays untouched and the caller goes on with its own checks. The
    // general isError is asked last, so that service and network errors get their own log lines.
    const QString shown = shownStart + failureText(result);
    if (!result.apiErrors.isEmpty()) {
        *step = fail(shown, joinedMessages(result.apiErrors));
        return true;
    }
    if (result.netError.isError()) {
        *step = fail(shown, result.netError.logLine(networkSummary), true);
        return true;
    }
    if (result.isError()) {
        *step = fail(shown, APIHandler::kGenericErrorText);
        return true;
    }
    return false;
}

// The status of the first format whose conversion failed; empty when none did.
QString failedStatus(const VelquorConversion& conversion)
{
    for (const QString& status : conversion.conversionStatus)
        if (status == QLatin1String("error") || status == QLatin1String("failed"))
            return status;
    return QString();
}

// The file must be flushed before: fsync only reaches what has left Qt's own buffer. Elsewhere
// than on Unix this does nothing and reports success.
bool syncToDisk(QFile& file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

Step afterCreate(const VelquorAPI::ResultPtr& result)
{
    // The cast gives null for a null result as well as for one of another type, so both end as an
    // invalid result.
    const auto created = std::dynamic_pointer_cast<VelquorAPI::ConversionResult>(result);
    if (!created)
        return fail(kNotMade + APIHandler::kGenericErrorText, QStringLiteral("Invalid request result"));
    if (created->isError())
        return fail(kNotMade + failureText(*created));
    return Step{Action::PollAgain, QString(), false};
}

Step afterPoll(const VelquorAPI::ResultPtr& result, qint64 elapsedMs, qint64 boundMs)
{
    const auto polled = std::dynamic_pointer_cast<VelquorAPI::ConversionResult>(result);
    if (!polled)
        return fail(kNotMade + APIHandler::kGenericErrorText, QStringLiteral("Invalid request result"));
    Step step;
    if (failedReply(*polled, QStringLiteral("Poll conversion failed, net error: %1 %2"), kNotMade, &step))
        return step;
    // Asked before completion: one failed format ends the export, whichever format it is.
    const QString status = failedStatus(*polled->conversion);
    if (!status.isEmpty())
        return fail(kNotMade + QStringLiteral("The service could not convert the text: it reports \"%1\".").arg(status),
                    QStringLiteral("Conversion failed, status: %1").arg(status), true);
    if (polled->isCompleted())
        return Step{Action::Download, QString(), false};
    // Tested after completion, so a job found finished on a late poll is still downloaded. The
    // texts name the time really passed, in whole seconds: 61500 ms against a bound of 60000 gives
    // 61 s.
    if (elapsedMs >= boundMs)
        return fail(kNotMade + QStringLiteral("The service did not finish it within %1 s. Please try again later.")
                                   .arg(elapsedMs / 1000),
                    QStringLiteral("Conversion not completed after %1 s").arg(elapsedMs / 1000), true);
    return Step{Action::PollAgain, QString(), false};
}

Step afterDownload(const VelquorAPI::ResultPtr& result)
{
    const auto downloaded = std::dynamic_pointer_cast<VelquorAPI::ConversionOutputResult>(result);
    if (!downloaded)
        return fail(kNotDownloaded + APIHandler::kGenericErrorText, QStringLiteral("Invalid request result"));
    // A local write failure comes before the service's errors and has an action of its own, with
    // no shown text.
    if (!downloaded->writeError.isEmpty())
        return Step{Action::CannotWrite, QStringLiteral("Can't write the document: ") + downloaded->writeError,
                    false, QString()};
    Step step;
    if (failedReply(*downloaded, QStringLiteral("Download conversion failed, net error: %1 %2"), kNotDownloaded,
                    &step))
        return step;
    if (!downloaded->output->isValid())
        return fail(kNotDownloaded + QStringLiteral("The service sent an empty document."),
                    QStringLiteral("Conversion output is not valid"));
    return Step{Action::Save, QString(), false};
}

QString outputPath(const VelquorConversionPtr& conversion)
{
    if (!conversion || !conversion->isFormatCompleted(kFormat))
        return QString();
    return conversion->outputFormats.value(kFormat);
}

QString nextFreeName(const QString& folder)
{
    // Counts from 1 on every call, so gaps are filled: beside Doc1.docx and Doc3.docx the answer
    // is Doc2.docx. The name is free only at the moment of the test.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Doc%1.docx").arg(n);
        if (!QFile::exists(folder + QLatin1Char('/') + name))
            return name;
    }
}

namespace {

// Moves the finished file at `temporary` to the next free "Doc%1.docx" of
// the folder by `move`, never replacing a file: when the free name was
// taken in the meantime, the next one is tried.
void moveToFreeName(const QString& folder, const std::function<bool(const QString&)>& move, Saved* saved,
                    const std::function<void(const QString&)>& beforeMove)
{
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        saved->path = folder + QLatin1Char('/') + nextFreeName(folder);
        if (beforeMove)
            beforeMove(saved->path);
        if (move(saved->path)) {
            saved->ok = true;
            return;
        }
        // No file under that name means the move failed for another reason, and trying again would
        // not help. Otherwise the name was taken, and the next search passes over it.
        if (!QFile::exists(saved->path)) {
            saved->error = QStringLiteral("the file can't be moved into place");
            return;
        }
    }
    saved->error = QStringLiteral("no free name");
}

} // namespace

Saved save(const QString& folder, const QByteArray& data, const std::function<void(const QString&)>& beforeMove)
{
    Saved saved;
    // Set before anything can fail, so that a failed result also names a file.
    saved.path = folder + QLatin1Char('/') + nextFreeName(folder);
    if (!QFileInfo(folder).isDir() && !utils::makeFolderFor(folder, utils::FileUse::UserDocument)) {
        saved.error = QStringLiteral("the folder can't be created");
        return saved;
    }

    // Removed when it goes out of scope unless it became the document.
    QTemporaryFile file(folder + QStringLiteral("/.velquor-XXXXXX.docx.part"));
    if (!file.open()) {
        saved.error = file.errorString();
        return saved;
    }
    // The real name is known only after open(), which replaces the XXXXXX.
    const QString temporary = file.fileName();
    // The order counts: the mode is set before any content is written, and the data is flushed
    // before it is synced. The first step to fail skips the rest.
    if (!utils::applyFileMode(file, utils::FileUse::UserDocument) || file.write(data) != data.size() || !file.flush()
        || !syncToDisk(file) || file.error() != QFileDevice::NoError) {
        saved.error = file.errorString();
        return saved;
    }
    file.close();
    // Closing can bring up a late error, so the error and the size on disk are checked once more
    // before the move.
    if (file.error() != QFileDevice::NoError || QFileInfo(temporary).size() != data.size()) {
        saved.error = file.errorString();
        return saved;
    }
    moveToFreeName(
        folder,
        [&](const QString& path) {
            // QFile::rename refuses a target that exists, which is what keeps other documents from
            // being replaced.
            if (!QFile::rename(temporary, path))
                return false;
            // Only after the move has succeeded; on every other way out the temporary is deleted
            // with its object.
            file.setAutoRemove(false);
            return true;
        },
        &saved, beforeMove);
    return saved;
}

Saved save(const QString& folder, VelquorConversionOutput& output,
           const std::function<void(const QString&)>& beforeMove)
{
    Saved saved;
    saved.path = folder + QLatin1Char('/') + nextFreeName(folder);
    if (!output.isValid()) {
        saved.error = QStringLiteral("the download is not on disk");
        return saved;
    }
    // Done before the move, so that the document has its mode when it appears under its final
    // name.
    if (!utils::applyFileMode(output.path(), utils::FileUse::UserDocument)) {
        saved.error = QStringLiteral("the file's mode can't be set");
        return saved;
    }
    moveToFreeName(
        folder, [&](const QString& path) { return output.moveTo(path); }, &saved, beforeMove);
    return saved;
}

} // namespace docxexport
