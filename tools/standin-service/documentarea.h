#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace standin {

class ServiceState;
class StandinService;

// A PDF document a user uploaded.
struct StoredPdf
{
    QString id;
    QString accountId;
    QString inputFile;        // the uploaded file's name
    QByteArray data;          // the file itself
    QJsonObject options;      // the "options_json" part
    QString status;           // "processing", then "completed"
    int polls = 0;            // reads of the record while processing
    bool deleted = false;
    qint64 sequence = 0;      // upload order; the list is newest first
};

// One conversion: of a PDF (its id is the PDF's) or of a vuza's text.
struct StoredConversion
{
    QString id;
    QString accountId;
    QString pdfId;                 // empty for a text conversion
    QString filename;
    QString vmd;                   // the text of a text conversion
    QMap<QString, QString> status; // format key to "processing" / "completed"
    QMap<QString, int> polls;      // format key to reads while processing
};

// A file stored by the export upload, served only at its signed address.
struct StoredExport
{
    QByteArray data;
    QString query; // "expires=...&signature=..." exactly as the address carries it
};

// The PDFs, conversions and exported files of all accounts. Kept as area
// data of ServiceState (lock it while reading or changing).
struct DocumentArea
{
    // How many reads of a PDF or a conversion pass before its work is done
    // (0: done at once).
    int pollsUntilPdfCompleted = 2;
    int pollsUntilConversionCompleted = 2;
    // The status the formats of a text conversion end in: "completed", or
    // a failure status such as "error".
    QString textConversionEnd = QStringLiteral("completed");
    // Input file names whose reading, or whose conversions, end in a status
    // other than "completed" (a failure such as "error" or "failed").
    QMap<QString, QString> pdfEndByFile;
    QMap<QString, QString> conversionEndByFile;
    // The page size of the list when the client names none.
    int pageSize = 10;

    QMap<QString, StoredPdf> pdfs;
    QMap<QString, StoredConversion> conversions;
    QMap<QString, StoredExport> exports; // "/v1/export/upload", by id
    qint64 nextSequence = 1;
};

// The format keys a conversion can produce, and the content type its output
// is served with.
bool isConversionFormat(const QString& key);
QByteArray outputContentType(const QString& key);

// The service path of a PDF's file and of a conversion's output.
QString pdfFilePath(const QString& pdfId);
QString conversionOutputPath(const QString& conversionId, const QString& format);

// "/v1/pdfs" (upload, list with "older_query" paging), "/v1/pdfs/{id}" (read,
// delete) and the PDF file itself.
void registerPdfRoutes(StandinService& service, ServiceState& state);
// "/v1/conversions" (create, read), the outputs, and "/v1/export/upload"
// with the files it stores.
void registerConversionRoutes(StandinService& service, ServiceState& state);

} // namespace standin
