/*
 * Turns service objects and search hits into vuza records, compares and orders them, streams them
 * and looks for markup in their text. The path from the service runs through fromJson, which
 * prefers the caller's id and times to the object's and returns a record only if isValid accepts
 * it. Zero stands for a missing time throughout, and confidences pass knownConfidence both from
 * JSON and from a stream, so neither source brings in a value that is not finite.
 */
#include "velquorvuza.h"

#include "pathsegment.h"
#include "serveraddresses.h"
#include "settingskeys.h"

#include <QDateTime>
#include <QJsonValue>

#include <cmath>

const QString kVuzaStatusCompleted = QStringLiteral("completed");

namespace {

// Seconds since the epoch of an ISO 8601 text (local time without a zone);
// 0 for anything else.
qint64 isoSeconds(const QJsonValue& value)
{
    // A missing or non-text value becomes an empty string, which parses to an invalid time and so
    // to 0. The epoch itself also gives 0 and is then treated as missing by isValid.
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

// "fullsize" when its entry of that kind is present and not null, else
// "thumbnail"; then that entry's "url".
QString pictureUrl(const QJsonObject& images, const QString& kind)
{
    const QJsonValue fullsize = images.value(QStringLiteral("fullsize")).toObject().value(kind);
    // Only the presence of the entry decides: a fullsize entry without a "url" gives an empty
    // address, with no second try at the thumbnail.
    const QJsonValue chosen = (fullsize.isUndefined() || fullsize.isNull())
                                  ? images.value(QStringLiteral("thumbnail")).toObject().value(kind)
                                  : fullsize;
    return chosen.toObject().value(QStringLiteral("url")).toString();
}

// Compared as doubles: any finite confidence, however large, has its tenths.
double tenths(double confidence)
{
    // Truncated, not rounded: 0.81 and 0.87 both give 8 and compare equal, while 0.79 gives 7. An
    // unknown confidence of -1 gives -10.
    return std::trunc(confidence * 10);
}

bool containsAny(const QString& text, std::initializer_list<const char*> markers)
{
    for (const char* marker : markers) {
        if (text.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// Besides the display, this keeps operator== usable: a NaN never equals itself, so a record
// holding one would differ from its own copy.
double knownConfidence(double confidence)
{
    return std::isfinite(confidence) ? confidence : kUnknownConfidence;
}

VelquorVuza::VelquorVuza(const QString& id) : id(id) {}

VelquorVuza::VelquorVuza(const QString& id, qint64 modifiedAt, qint64 createdAt)
    : id(id), modifiedAt(modifiedAt), createdAt(createdAt)
{
}

VelquorVuzaPtr VelquorVuza::fromJson(const QJsonObject& object, const QString& id, const qint64& modifiedAt,
                                     const qint64& createdAt)
{
    auto vuza = std::make_shared<VelquorVuza>();
    vuza->status = object.value(QStringLiteral("status")).toString();
    vuza->latex = object.value(QStringLiteral("latex")).toString();
    vuza->text = object.value(QStringLiteral("text")).toString();
    // A missing or non-numeric confidence becomes 0.0 here, not unknown.
    vuza->confidence = knownConfidence(object.value(QStringLiteral("confidence")).toDouble(0.0));
    // An id passed in is kept exactly as given; only the object's own id is lowered.
    vuza->id = !id.isEmpty() ? id : object.value(QStringLiteral("id")).toString().toLower();

    const QJsonObject images = object.value(QStringLiteral("images")).toObject();
    if (!images.isEmpty()) {
        vuza->imageUrl = pictureUrl(images, QStringLiteral("original"));
        vuza->renderedImageUrl = pictureUrl(images, QStringLiteral("rendered"));
    }

    vuza->modifiedAt = modifiedAt != 0 ? modifiedAt : isoSeconds(object.value(QStringLiteral("modified_at")));
    vuza->createdAt = createdAt != 0 ? createdAt : isoSeconds(object.value(QStringLiteral("created_at")));
    return vuza->isValid() ? vuza : VelquorVuzaPtr();
}

VelquorVuzaPtr VelquorVuza::fromSearchHit(const QJsonObject& hit)
{
    // A hit without "_source" yields an empty object, hence no id and an empty pointer.
    return fromJson(hit.value(QStringLiteral("_source")).toObject(), QString(), 0, 0);
}

QUrl VelquorVuza::webUrl() const
{
    // One arg call fills all three places in a single pass, so a "%2" inside an inserted part
    // stays as it is; chained calls could replace it.
    return QUrl(QStringLiteral("%1/%2/vuzas/%3")
                    .arg(utils::webAppUrl(), utils::pathSegment(settings::kUserName.value()), utils::pathSegment(id)));
}

bool VelquorVuza::isValid() const
{
    return createdAt != 0 && modifiedAt != 0 && !id.isEmpty();
}

bool VelquorVuza::hasLatex() const
{
    return !latex.isEmpty();
}

bool VelquorVuza::hasContent() const
{
    return !text.isEmpty() || !latex.isEmpty();
}

QString VelquorVuza::displayText() const
{
    return text.isEmpty() ? latex : text;
}

bool VelquorVuza::operator==(const VelquorVuza& other) const
{
    return id == other.id && latex == other.latex && text == other.text &&
           tenths(confidence) == tenths(other.confidence) && modifiedAt == other.modifiedAt &&
           createdAt == other.createdAt && imageUrl == other.imageUrl &&
           renderedImageUrl == other.renderedImageUrl;
}

bool VelquorVuza::hasSameRenderedImage(const VelquorVuza& other) const
{
    return renderedImageUrl == other.renderedImageUrl;
}

bool vuzaIdLess(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b)
{
    // Both pointers must be non-null. In a set with this order, two records with the same id count
    // as one, whatever their content.
    return a->id < b->id;
}

bool vuzaCreatedLess(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b)
{
    if (a->createdAt != b->createdAt)
        return a->createdAt < b->createdAt;
    // The id breaks ties, so vuzas created within the same second remain distinct and keep a
    // stable order.
    return a->id < b->id;
}

QDataStream& operator<<(QDataStream& out, const VelquorVuza& vuza)
{
    // This sequence is the stored format: operator>> must read the same fields in the same order.
    out << vuza.id << vuza.latex << vuza.text << vuza.confidence << qint64(vuza.modifiedAt)
        << qint64(vuza.createdAt);
    return out;
}

QDataStream& operator>>(QDataStream& in, VelquorVuza& vuza)
{
    // Reading into a fresh record also clears the status and picture addresses of the target. The
    // target is overwritten even when the stream fails, so callers need to check the stream's
    // status.
    VelquorVuza read;
    in >> read.id >> read.latex >> read.text >> read.confidence >> read.modifiedAt >> read.createdAt;
    read.confidence = knownConfidence(read.confidence);
    vuza = read;
    return in;
}

bool isChemistryText(const QString& text)
{
    return containsAny(text, {"```smiles", "<smiles>", "```cxsmiles", "<cxsmiles>"});
}

bool hasListEnvironment(const QString& text)
{
    return containsAny(text, {"\\begin{itemize}", "\\begin{enumerate}", "\\begin{lstlisting}"});
}

bool hasTabularEnvironment(const QString& text)
{
    // The closing brace is part of the marker, so "\begin{tabular*}" does not match.
    return containsAny(text, {"\\begin{tabular}"});
}
