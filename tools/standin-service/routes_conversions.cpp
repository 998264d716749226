// Conversions of an uploaded PDF or of a vuza's text into document formats:
// each format's work finishes over a few reads of the conversion, and a
// finished output is served as a file with its content type. The export
// upload stores a file and answers with the signed address it is served
// from, which must come back with its query unchanged.
#include "documentarea.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <functional>

namespace standin {

namespace {

// Compared as text in several places: only a status equal to this one lists an output in
// conversionJson and lets conversionOutput serve it. endStatus can supply other texts, which reach
// the client as they are.
const QString kCompleted = QStringLiteral("completed");
const QString kProcessing = QStringLiteral("processing");

struct FormatType
{
    const char* key;
    const char* contentType;
};

// Both isConversionFormat and outputContentType read this table, so a new row makes a format
// acceptable in requests and gives its output a type in one step. Keys are matched exactly,
// including case.
const FormatType kFormats[] = {
    {"md", "text/markdown; charset=utf-8"},
    {"vmd", "text/markdown; charset=utf-8"},
    {"md.zip", "application/zip"},
    {"vmd.zip", "application/zip"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"tex.zip", "application/zip"},
    {"html", "text/html; charset=utf-8"},
    {"overleaf", "application/zip"},
};

// Lists every requested format with its status, but a path only for the completed ones. With "md"
// completed and "docx" processing, both appear in conversion_status and only "md" in
// output_formats.
QJsonObject conversionJson(const StoredConversion& conversion)
{
    QJsonObject statuses;
    QJsonObject outputs;
    for (auto it = conversion.status.constBegin(); it != conversion.status.constEnd(); ++it) {
        statuses.insert(it.key(), QJsonObject{{QStringLiteral("status"), it.value()}});
        if (it.value() == kCompleted)
            outputs.insert(it.key(), conversionOutputPath(conversion.id, it.key()));
    }
    return QJsonObject{{QStringLiteral("id"), conversion.id},
                       {QStringLiteral("conversion_status"), statuses},
                       {QStringLiteral("output_formats"), outputs}};
}

// Gives null for an unknown id, another account's conversion and one whose PDF is gone, so the
// caller's answer does not tell these apart. The result points into the area's container, so it
// may be used only under the lock and while nothing is inserted or removed there.
StoredConversion* ownConversion(DocumentArea& area, const QString& id, const QString& accountId)
{
    auto it = area.conversions.find(id);
    if (it == area.conversions.end() || it->accountId != accountId)
        return nullptr;
    // A conversion made from text has no PDF id and skips this. For the others, deleting the PDF
    // also hides its conversion, though the record itself remains.
    if (!it->pdfId.isEmpty()) {
        const auto pdf = area.pdfs.constFind(it->pdfId);
        if (pdf == area.pdfs.constEnd() || pdf->deleted)
            return nullptr;
    }
    return &*it;
}

// Runs the action on the caller's conversion named by the path, under the
// state's lock; answers 401 or 404 instead when there is none.
Reply withOwnConversion(ServiceState& state, const RecordedRequest& request,
                        const std::function<Reply(DocumentArea&, StoredConversion&)>& action)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    auto guard = state.lock();
    DocumentArea& area = state.area<DocumentArea>();
    StoredConversion* conversion = ownConversion(area, request.pathParams.value(QStringLiteral("id")), auth.account.id);
    if (!conversion)
        return Reply::errors(404, {QStringLiteral("unknown_conversion_id")});
    // The guard is still held here, so the action may change the conversion in place. It must not
    // keep the references after it returns.
    return action(area, *conversion);
}

// What a format's work ends in: text conversions follow the area's setting.
QString endStatus(const DocumentArea& area, const StoredConversion& conversion)
{
    if (conversion.pdfId.isEmpty())
        return area.textConversionEnd;
    // A file without a setting of its own ends as completed.
    return area.conversionEndByFile.value(area.pdfs.value(conversion.pdfId).inputFile, kCompleted);
}

// Checks the formats and the source, then either adds formats to the PDF's existing conversion or
// creates a new one. Everything that can be judged from the body alone is refused before the lock
// is taken.
Reply createConversion(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return Reply::errors(400, {QStringLiteral("invalid_json")});
    const QJsonObject body = document.object();
    const QJsonObject formats = body.value(QStringLiteral("formats")).toObject();
    // A "formats" member that is missing or not an object reads as an empty object and is refused
    // here too.
    if (formats.isEmpty())
        return Reply::errors(400, {QStringLiteral("invalid_formats")});
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
        // The value must be the boolean true. False, 1 or an options object makes the whole
        // request invalid, rather than leaving that format out.
        if (!isConversionFormat(it.key()) || it.value() != QJsonValue(true))
            return Reply::errors(400, {QStringLiteral("invalid_formats")});
    }
    const bool fromPdf = body.contains(QStringLiteral("pdf_uuid"));
    // The two tests are equal when both sources are given or neither is, so this lets through
    // exactly one source.
    if (fromPdf == body.contains(QStringLiteral("vmd")))
        return Reply::errors(400, {QStringLiteral("invalid_source")});
    if (!body.value(fromPdf ? QStringLiteral("pdf_uuid") : QStringLiteral("vmd")).isString())
        return Reply::errors(400, {QStringLiteral("invalid_source")});

    auto guard = state.lock();
    DocumentArea& area = state.area<DocumentArea>();
    StoredConversion fresh;
    // Points at the local record until an existing conversion is found. The code below can then
    // fill either one, and only the local one has to be inserted at the end.
    StoredConversion* conversion = &fresh;
    if (fromPdf) {
        const QString pdfId = body.value(QStringLiteral("pdf_uuid")).toString();
        const auto pdf = area.pdfs.constFind(pdfId);
        if (pdf == area.pdfs.constEnd() || pdf->deleted || pdf->accountId != auth.account.id)
            return Reply::errors(400, {QStringLiteral("unknown_pdf_id")});
        // A PDF has one conversion (under its own id) that collects formats.
        auto existing = area.conversions.find(pdfId);
        if (existing != area.conversions.end())
            conversion = &*existing;
        // For an existing conversion these two lines write the values it already has. For a new
        // one they must come before endStatus, which tells PDF and text conversions apart by
        // pdfId.
        conversion->id = pdfId;
        conversion->pdfId = pdfId;
    } else {
        conversion->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        conversion->vmd = body.value(QStringLiteral("vmd")).toString();
    }
    conversion->accountId = auth.account.id;
    // Also replaces the name on an existing conversion, so outputs of formats requested earlier
    // carry the latest name from then on.
    conversion->filename = body.value(QStringLiteral("filename")).toString();
    for (const QString& key : formats.keys()) {
        // A format that was asked for before keeps its status and its count of reads. Asking for
        // "md" and "docx" when "md" is completed starts only "docx".
        if (conversion->status.contains(key))
            continue;
        // With a setting of 0 the work ends at once and the first reply already carries the final
        // status; otherwise getConversion moves it on.
        conversion->status.insert(key, area.pollsUntilConversionCompleted > 0 ? kProcessing : endStatus(area, *conversion));
        conversion->polls.insert(key, 0);
    }
    // Inserted only now, when the record is complete, because the container gets its own copy. The
    // reply below reads that stored copy by id.
    if (conversion == &fresh)
        area.conversions.insert(fresh.id, fresh);
    return Reply::json(QJsonObject{{QStringLiteral("conversion"), conversionJson(area.conversions.value(conversion->id))}});
}

Reply getConversion(ServiceState& state, const RecordedRequest& request)
{
    return withOwnConversion(state, request, [](DocumentArea& area, StoredConversion& conversion) {
        for (auto it = conversion.status.begin(); it != conversion.status.end(); ++it) {
            // Each read of the conversion counts as one step for every format still processing.
            // With a setting of 2, the first read raises the count to 1 and the second to 2, and
            // that second reply already shows the end status. The status is tested first, so
            // finished formats are no longer counted.
            if (it.value() == kProcessing && ++conversion.polls[it.key()] >= area.pollsUntilConversionCompleted)
                it.value() = endStatus(area, conversion);
        }
        return Reply::json(QJsonObject{{QStringLiteral("conversion"), conversionJson(conversion)}});
    });
}

// Builds the same kind of plain text for every format; only the format's name in the first line
// differs, so a "docx" output is not a real Word file. Text conversions have their source
// appended.
QByteArray outputBytes(const DocumentArea& area, const StoredConversion& conversion, const QString& format)
{
    const QString source = conversion.pdfId.isEmpty() ? QStringLiteral("text")
                                                      : area.pdfs.value(conversion.pdfId).inputFile;
    // One arg call with three values fills the markers in a single pass, so a file name that
    // contains "%2" stays as it is.
    QByteArray bytes = QStringLiteral("%1 (%2) converted from %3 by the stand-in service\n")
                           .arg(conversion.filename, format, source)
                           .toUtf8();
    if (!conversion.vmd.isEmpty())
        bytes += conversion.vmd.toUtf8();
    return bytes;
}

Reply conversionOutput(ServiceState& state, const RecordedRequest& request)
{
    const QString format = request.pathParams.value(QStringLiteral("format"));
    return withOwnConversion(state, request, [&format](DocumentArea& area, StoredConversion& conversion) {
        // A format that was never requested has no entry and reads as empty text, so it gets the
        // same 404 as one in progress. Asking for an output does not count as a read; only
        // getConversion advances the work.
        if (conversion.status.value(format) != kCompleted)
            return Reply::errors(404, {QStringLiteral("output_not_ready")});
        return Reply::raw(200, outputBytes(area, conversion, format), outputContentType(format));
    });
}

Reply exportUpload(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    // A body that is not a JSON object becomes an empty object, and the missing "data" is then
    // refused below.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!data.isString())
        return Reply::errors(400, {QStringLiteral("invalid_data")});
    // The abort option makes a stray character an error. Plain decoding would skip it and store
    // altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Reply::errors(400, {QStringLiteral("invalid_data")});

    // Like a pre-signed storage address: a query of its own that must come
    // back unchanged. The signature holds characters that need encoding.
    QByteArray signature = QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
    // The two ids give 32 bytes, which become 44 Base64 characters. As 32 is not a multiple of 3,
    // the text always ends in "=", which percent-encoding turns into "%3D", so at least one
    // character needs encoding every time.
    signature = signature.toBase64();
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600;
    StoredExport stored;
    stored.data = decoded.decoded;
    // The signature has to go in last. Its escapes, such as "%3D", look like numbered markers, and
    // a later arg call could replace part of them.
    stored.query = QStringLiteral("expires=%1&signature=%2")
                       .arg(expires)
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(signature))));

    auto guard = state.lock();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.area<DocumentArea>().exports.insert(id, stored);
    // The address is built from the host the client itself used, so it leads back to this service
    // under whatever name and port the client reached it.
    const QString host = QString::fromLatin1(request.header("host"));
    // The query goes in together with the other values in one arg call, so its percent escapes are
    // not read as markers and reach the client as stored.
    return Reply::json(QJsonObject{
        {QStringLiteral("url"), QStringLiteral("http://%1/v1/export/files/%2?%3").arg(host, id, stored.query)}});
}

// Asks for no account: as with a pre-signed address, the query is what admits the request.
Reply exportedFile(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    const DocumentArea& area = state.area<DocumentArea>();
    const auto file = area.exports.constFind(request.pathParams.value(QStringLiteral("id")));
    if (file == area.exports.constEnd())
        return Reply::errors(404, {QStringLiteral("not_found")});
    // Compares the raw text, not the decoded values. A client that turns "%3D" back into "=" or
    // reorders the two parameters gets a 403.
    if (request.rawQuery != file->query)
        return Reply::errors(403, {QStringLiteral("invalid_signature")});
    return Reply::raw(200, file->data, "application/zip");
}

} // namespace

// Says whether a conversion may be asked for in this format. "pdf" is not among them, although
// outputContentType knows its type.
bool isConversionFormat(const QString& key)
{
    for (const FormatType& format : kFormats) {
        if (key == QLatin1String(format.key))
            return true;
    }
    return false;
}

QByteArray outputContentType(const QString& key)
{
    // Handled apart from the table, because a row there would also make "pdf" a format that
    // createConversion accepts.
    if (key == QLatin1String("pdf"))
        return "application/pdf";
    for (const FormatType& format : kFormats) {
        if (key == QLatin1String(format.key))
            return format.contentType;
    }
    // Unknown keys get the general binary type, so callers always receive a usable content type.
    return "application/octet-stream";
}

// Must keep the shape of the outputs route registered below, since clients follow the path they
// find in output_formats.
QString conversionOutputPath(const QString& conversionId, const QString& format)
{
    return QStringLiteral("/v1/conversions/%1/outputs/%2").arg(conversionId, format);
}

void registerConversionRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/conversions"), createConversion);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/conversions/{id}"), getConversion);
    // The names in braces are the keys that the handlers read from pathParams, so renaming one
    // here means changing it there as well.
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/conversions/{id}/outputs/{format}"),
                   conversionOutput);
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/export/upload"), exportUpload);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/export/files/{id}"), exportedFile);
}

} // namespace standin
