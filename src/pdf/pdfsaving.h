#pragma once

#include "velquorconversionoutput.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Writing converted results to the user's disk: free names found by
// counting, the save dialog when the settings ask for it, writes that
// either complete or leave nothing behind, the ZIP archive of several
// results, and opening the folder afterwards. Every question and warning
// goes through PdfAsker with `parent` as the parent window.
namespace pdfsaving {

// The name of a result without folder and last suffix: "report.final" for
// "report.final.pdf", "x" for "../x.pdf".
QString baseName(const QString& fileName);

// The first of "<folder>/<first>", then numbered(1), numbered(2), ... up to
// numbered(maxCounter) that names no existing file; when all are taken, the
// last one tried.
QString freePath(const QString& folder, const QString& first, const std::function<QString(int)>& numbered,
                 int maxCounter);

// "<folder>/<base>.<ext>", else "<folder>/<base> (<n>).<ext>" for n up to
// 100000.
QString freeResultPath(const QString& folder, const QString& base, const QString& ext);

// "PDF_Export_<ddMMyyyy>.zip" and its numbered forms "PDF_Export_<date> (<n>).zip".
QString archiveName(const QDate& date);
QString freeArchivePath(const QString& folder, const QDate& date);

// The path a result goes to: a free name in the PDF downloads folder, or
// the save dialog's answer when "AskPdfDownloadsFolder" is on. Empty after a
// cancelled dialog (nothing shown) or when every name is taken ("File
// already exists %1" shown).
QString chooseTarget(QWidget* parent, const QString& proposedPath, const QString& filter);

// Puts a downloaded result at the path, with the mode of the user's
// documents, creating the folder when missing: renamed there when nothing
// is at the path and it is on the same disk, else copied in blocks through
// a temporary file beside the path, renamed when complete. On failure
// nothing is left at the path and an existing file there is untouched.
bool placeFile(VelquorConversionOutput& output, const QString& path);

// Chooses the target of one result and puts the downloaded file there;
// shows "Can't access the file %1" when that fails. The path written, or
// empty.
QString saveResult(QWidget* parent, const QString& fileName, const QString& formatKey,
                   VelquorConversionOutput& output);

// Opens the folder holding the file in the file browser, when
// "OpenPdfDownloadsFolder" is on.
void openFolderOf(const QString& filePath);

// One result to pack into an archive.
struct ArchiveItem
{
    QString fileName;
    QString path; // the file that holds the result
    QString formatKey;
};

// Packs the results, read from their files in blocks, into one ZIP archive
// in a fresh temporary folder (UTF-8 names, deflate), then saves the archive as
// "PDF_Export_<date>.zip" under a free name in the PDF downloads folder (or
// where the save dialog says). Failures of single entries are kept as the
// archive's comment and shown together in one warning; an archive without
// any entry is not written. The path written, or empty.
QString saveArchive(QWidget* parent, const QList<ArchiveItem>& items, const QDate& date);

// The warning shown for a failure of the archive step, written to the log
// too.
void warn(QWidget* parent, const QString& text);

} // namespace pdfsaving
