// PDF documents: upload with conversion options, the record whose text
// recognition finishes over a few reads, the user's list page by page, the
// file itself, and deletion.
#include "documentarea.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace standin {

namespace {

const QString kCompleted = QStringLiteral("completed");
const QString kProcessing = QStringLiteral("processing");

// Reads the conversions as well as the PDF, so call it while holding the lock. The PDF itself is
// always among the outputs, a conversion only once completed: with one completed and one still
// processing, "output_formats" has two entries.
QJsonObject pdfJson(const DocumentArea& area, const StoredPdf& pdf)
{
    QJsonObject outputs{{QStringLiteral("pdf"), pdfFilePath(pdf.id)}};
    const auto conversion = area.conversions.constFind(pdf.id);
    if (conversion != area.conversions.constEnd()) {
        for (auto it = conversion->status.constBegin(); it != conversion->status.constEnd(); ++it) {
            if (it.value() == kCompleted)
                outputs.insert(it.key(), conversionOutputPath(pdf.id, it.key()));
        }
    }
    return QJsonObject{{QStringLiteral("id"), pdf.id},
                       {QStringLiteral("status"), pdf.status},
                       {QStringLiteral("input_file"), pdf.inputFile},
                       {QStringLiteral("output_formats"), outputs}};
}

// The caller's PDF, or null when it is unknown, deleted or someone else's.
StoredPdf* ownPdf(DocumentArea& area, const QString& id, const QString& accountId)
{
    auto it = area.pdfs.find(id);
    // All three cases end in the same 404, so a caller cannot learn that another account's id
    // exists.
    if (it == area.pdfs.end() || it->deleted || it->accountId != accountId)
        return nullptr;
    return &*it;
}

// Runs the action on the caller's PDF named by the path, under the state's
// lock; answers 401 or 404 instead when there is none.
Reply withOwnPdf(ServiceState& state, const RecordedRequest& request,
                 const std::function<Reply(DocumentArea&, StoredPdf&)>& action)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    auto guard = state.lock();
    DocumentArea& area = state.area<DocumentArea>();
    StoredPdf* pdf = ownPdf(area, request.pathParams.value(QStringLiteral("id")), auth.account.id);
    if (!pdf)
        return Reply::errors(404, {QStringLiteral("unknown_pdf_id")});
    // The lock is held until the action has returned its reply. Its references lead into the area,
    // so the action must not keep them.
    return action(area, *pdf);
}

Reply uploadPdf(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const RecordedPart* file = request.part(QStringLiteral("file"));
    // The name is required because it is used later: it selects the final status in pdfEndByFile
    // and is what the list's "input_file" filter compares.
    if (!file || file->fileName.isEmpty())
        return Reply::errors(400, {QStringLiteral("missing_file")});
    // Only the opening bytes are checked; the rest of the file is stored as it came.
    if (!file->data.startsWith("%PDF-"))
        return Reply::errors(400, {QStringLiteral("invalid_pdf")});
    QJsonObject options;
    if (const RecordedPart* optionsPart = request.part(QStringLiteral("options_json"))) {
        const QJsonDocument document = QJsonDocument::fromJson(optionsPart->data);
        // Leaving the options out is fine and stores an empty object, but a part that is broken
        // JSON or an array is refused rather than ignored.
        if (!document.isObject())
            return Reply::errors(400, {QStringLiteral("invalid_options_json")});
        options = document.object();
    }

    auto guard = state.lock();
    DocumentArea& area = state.area<DocumentArea>();
    StoredPdf pdf;
    pdf.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pdf.accountId = auth.account.id;
    pdf.inputFile = file->fileName;
    pdf.data = file->data;
    pdf.options = options;
    // With no polls to wait for, the PDF gets its final status at once: the one set for its file
    // name, or "completed" when none is set.
    pdf.status = area.pollsUntilPdfCompleted > 0 ? kProcessing : area.pdfEndByFile.value(pdf.inputFile, kCompleted);
    // Numbers follow the order of uploads and are taken under the lock, so no two PDFs share one.
    // listPdfs sorts and pages by them.
    pdf.sequence = area.nextSequence++;
    area.pdfs.insert(pdf.id, pdf);
    return Reply::json(QJsonObject{{QStringLiteral("pdf"), pdfJson(area, pdf)}});
}

Reply getPdf(ServiceState& state, const RecordedRequest& request)
{
    return withOwnPdf(state, request, [](DocumentArea& area, StoredPdf& pdf) {
        // Only these reads move recognition on; listing does not. With pollsUntilPdfCompleted at 3
        // and a count starting from zero, two reads answer "processing" and the third the final
        // status. A finished PDF is no longer counted.
        if (pdf.status == kProcessing && ++pdf.polls >= area.pollsUntilPdfCompleted)
            pdf.status = area.pdfEndByFile.value(pdf.inputFile, kCompleted);
        return Reply::json(QJsonObject{{QStringLiteral("pdf"), pdfJson(area, pdf)}});
    });
}

Reply listPdfs(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    // As web forms have it, a '+' in the query stands for a space.
    QString rawQuery = request.rawQuery;
    // Replaced before parsing, while a real plus is still "%2B": "a+b%2Bc.pdf" is read as "a
    // b+c.pdf". The copy is needed because replace edits the string in place.
    const QUrlQuery query(rawQuery.replace(QLatin1Char('+'), QLatin1String("%20")));
    const bool withDeleted = query.queryItemValue(QStringLiteral("deleted")) == QLatin1String("1");
    // Presence is kept apart from the value: "input_file=" filters by an empty name, which
    // uploadPdf never stores, whereas leaving it out filters nothing.
    const bool byName = query.hasQueryItem(QStringLiteral("input_file"));
    const QString inputFile = query.queryItemValue(QStringLiteral("input_file"), QUrl::FullyDecoded);
    // -1 stands for "no bound"; negative values are refused below, so a request cannot produce it.
    qint64 before = -1;
    if (query.hasQueryItem(QStringLiteral("before"))) {
        bool ok = false;
        before = query.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
        if (!ok || before < 0)
            return Reply::errors(400, {QStringLiteral("invalid_query")});
    }

    auto guard = state.lock();
    DocumentArea& area = state.area<DocumentArea>();
    int limit = area.pageSize;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // Zero is allowed and gives an empty page without pagination.
        if (!ok || limit < 0)
            return Reply::errors(400, {QStringLiteral("invalid_query")});
    }

    // Pointers into the area's container, valid because the lock is held and nothing is added
    // until the reply is built.
    QList<const StoredPdf*> matching;
    for (const StoredPdf& pdf : area.pdfs) {
        if (pdf.accountId != auth.account.id || (pdf.deleted && !withDeleted))
            continue;
        if ((byName && pdf.inputFile != inputFile) || (before >= 0 && pdf.sequence >= before))
            continue;
        matching.append(&pdf);
    }
    std::sort(matching.begin(), matching.end(),
              [](const StoredPdf* a, const StoredPdf* b) { return a->sequence > b->sequence; });

    QJsonArray page;
    for (int i = 0; i < matching.size() && i < limit; ++i)
        page.append(pdfJson(area, *matching.at(i)));
    QJsonObject reply{{QStringLiteral("pdfs"), page}};
    // Offered only when something is left over; limit > 0 also keeps the index limit - 1 valid.
    // With sequences 5 to 1 and a limit of 2, the first page holds 5 and 4 and gives "before=4",
    // the next holds 3 and 2 and gives "before=2", and the last holds 1 and gives none. The other
    // filters are not repeated in the query.
    if (limit > 0 && matching.size() > limit) {
        const QString olderQuery = QStringLiteral("before=%1").arg(matching.at(limit - 1)->sequence);
        reply.insert(QStringLiteral("pagination"), QJsonObject{{QStringLiteral("older_query"), olderQuery}});
    }
    return Reply::json(reply);
}

Reply deletePdf(ServiceState& state, const RecordedRequest& request)
{
    return withOwnPdf(state, request, [](DocumentArea&, StoredPdf& pdf) {
        // The record is marked, not removed, so the list can still show it with "deleted=1".
        // ownPdf no longer finds it, so reading it, fetching its file or deleting it again gives a
        // 404.
        pdf.deleted = true;
        return Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("PDF deleted.")}});
    });
}

Reply pdfFile(ServiceState& state, const RecordedRequest& request)
{
    return withOwnPdf(state, request, [](DocumentArea&, StoredPdf& pdf) {
        // The status is not consulted: the uploaded bytes are served even while the PDF is still
        // processing.
        return Reply::raw(200, pdf.data, outputContentType(QStringLiteral("pdf")));
    });
}

} // namespace

QString pdfFilePath(const QString& pdfId)
{
    // Must stay in step with the file route registered below, since pdfJson hands this path to
    // clients.
    return QStringLiteral("/v1/pdfs/%1/file").arg(pdfId);
}

void registerPdfRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/pdfs"), uploadPdf);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/pdfs"), listPdfs);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/pdfs/{id}"), getPdf);
    routeWithState(service, state, QStringLiteral("DELETE"), QStringLiteral("/v1/pdfs/{id}"), deletePdf);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/pdfs/{id}/file"), pdfFile);
}

} // namespace standin
