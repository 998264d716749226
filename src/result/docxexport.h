#pragma once

#include "result.h"
#include "velquorconversion.h"
#include "velquorconversionoutput.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The decisions of the vuza view's DOCX export, kept apart from its widgets:
// what each reply of the chain (create, poll, download) leads to, with the
// log line it leaves, the output's path, the free "Doc%1.docx" name and the
// safe write of the downloaded file.
//
// | where | condition | log line | remote log |
// |---|---|---|---|
// | create reply | not a conversion result | "Invalid request result" | no |
// | create reply | isError | none | no |
// | poll reply | not a conversion result | "Invalid request result" | no |
// | poll reply | service errors | their messages, each followed by "\n" | no |
// | poll reply | network error | "Poll conversion failed, net error: %1 %2" | yes |
// | poll reply | isError otherwise | the generic failure text | no |
// | poll reply | a format "error" or "failed" | "Conversion failed, status: %1" | yes |
// | poll reply | still at work when the bound has passed | "Conversion not completed after %1 s" | yes |
// | download start | no completed "docx" output | "Output format is not found" | no |
// | download reply | not an output result | "Invalid request result" | no |
// | download reply | service errors | their messages, each followed by "\n" | no |
// | download reply | network error | "Download conversion failed, net error: %1 %2" | yes |
// | download reply | isError otherwise | the generic failure text | no |
// | download reply | output data null | "Conversion output is not valid" | no |
namespace docxexport {

// The format key of the whole chain.
extern const QString kFormat;

// What a reply leads to.
enum class Action
{
    Fail,      // the failure box
    PollAgain, // ask for the job's state again after the poll interval
    Download,  // every format is done: download the output
    Save,      // the output arrived: write it into the download folder
    CannotWrite, // the output could not be written into the download folder
};

struct Step
{
    Action action = Action::Fail;
    QString logLine;        // the warning after the handler's tag; empty: none
    bool remoteLog = false; // the same text goes to the remote log at level "error"
    QString shownText;      // for a failure: what the failure box says, in words a user reads
};

// What the failure box says when the finished document has no address.
extern const QString kNoOutputText;

Step afterCreate(const VelquorAPI::ResultPtr& result);
// `elapsedMs` is the time since the export started; a job still at work
// once it has reached `boundMs` ends the export.
Step afterPoll(const VelquorAPI::ResultPtr& result, qint64 elapsedMs, qint64 boundMs);
Step afterDownload(const VelquorAPI::ResultPtr& result);

// The service path of the finished "docx" output; empty when the job has
// none (not completed, or no path).
QString outputPath(const VelquorConversionPtr& conversion);

// The first "Doc%1.docx" (1, 2, 3, ...) that names no file in `folder`. The
// bare name, to be joined to the folder with "/".
QString nextFreeName(const QString& folder);

struct Saved
{
    bool ok = false;
    QString path;  // the file written, or the one that could not be
    QString error; // why it failed
};

// Writes `data` as the next free "Doc%1.docx" in `folder`, creating the
// folder when missing: first into a temporary file there, every step
// checked, then moved to the free name without ever replacing a file (when
// one appeared under that name meanwhile, the next free name is taken). On
// failure nothing is left behind. `beforeMove` (tests) is called with each
// path just before the move to it.
Saved save(const QString& folder, const QByteArray& data,
           const std::function<void(const QString&)>& beforeMove = nullptr);
// The same for a document downloaded into `folder` already (written there
// as it arrived): it is given the mode of the user's documents and moved
// to the next free name the same way; on failure it stays the
// download's, removed with it.
Saved save(const QString& folder, VelquorConversionOutput& output,
           const std::function<void(const QString&)>& beforeMove = nullptr);

} // namespace docxexport
