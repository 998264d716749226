/*
 * Turns recorded requests into JSON objects and rebuilds them from such objects, singly or as
 * lists. The two directions mirror each other key by key, so a key renamed or added in the writer
 * has to change in the reader as well. Reading reports no errors: a missing or wrongly typed
 * member becomes an empty value, and the rest of the record is still filled in. The list functions
 * only apply the single-record ones to each element in order.
 */
#include "requestrecord.h"

namespace standin {

namespace {

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A value that is not a string reads as empty text and so decodes to no bytes. Characters outside
// the Base64 alphabet are skipped, not reported.
QByteArray fromBase64(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

} // namespace

QJsonObject requestToJson(const RecordedRequest& request)
{
    QJsonObject headers;
    // Latin-1 maps each byte to one character, so header bytes above 127 come back unchanged from
    // requestFromJson; UTF-8 would not promise that.
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
    QJsonArray parts;
    for (const RecordedPart& part : request.parts) {
        parts.append(QJsonObject{{"name", part.name},
                                 {"fileName", part.fileName},
                                 {"contentType", QString::fromLatin1(part.contentType)},
                                 {"data", base64(part.data)}});
    }
    QJsonObject params;
    for (auto it = request.pathParams.constBegin(); it != request.pathParams.constEnd(); ++it)
        params.insert(it.key(), it.value());
    return QJsonObject{{"method", request.method}, {"path", request.path},   {"rawQuery", request.rawQuery},
                       {"headers", headers},       {"body", base64(request.body)}, {"parts", parts},
                       {"pathParams", params}};
}

RecordedRequest requestFromJson(const QJsonObject& object)
{
    RecordedRequest request;
    request.method = object.value("method").toString();
    request.path = object.value("path").toString();
    request.rawQuery = object.value("rawQuery").toString();
    const QJsonObject headers = object.value("headers").toObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.headers.insert(it.key().toLatin1(), it.value().toString().toLatin1());
    request.body = fromBase64(object.value("body"));
    for (const QJsonValue& value : object.value("parts").toArray()) {
        const QJsonObject part = value.toObject();
        // The values are matched by position, so their order has to follow the members of
        // RecordedPart.
        request.parts.append(RecordedPart{part.value("name").toString(), part.value("fileName").toString(),
                                          part.value("contentType").toString().toLatin1(),
                                          fromBase64(part.value("data"))});
    }
    const QJsonObject params = object.value("pathParams").toObject();
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        request.pathParams.insert(it.key(), it.value().toString());
    return request;
}

QJsonArray requestsToJson(const QList<RecordedRequest>& requests)
{
    QJsonArray array;
    for (const RecordedRequest& request : requests)
        array.append(requestToJson(request));
    return array;
}

QList<RecordedRequest> requestsFromJson(const QJsonArray& array)
{
    QList<RecordedRequest> requests;
    // An element that is not an object still yields a record, with its fields empty, so the list
    // keeps its length and order.
    for (const QJsonValue& value : array)
        requests.append(requestFromJson(value.toObject()));
    return requests;
}

} // namespace standin
