/*
 * Answers questions about output formats from one fixed table. Lookups by key see the whole table,
 * while lookups by name, the known-format check and the JSON filter see only the rows a conversion
 * can produce.
 */
#include "outputformats.h"

#include <QJsonValue>
#include <QSet>

namespace {

struct OutputFormat
{
    QString key;
    QString name;
    // Without a leading dot, and not unique: "md" and "vmd" share one, so a key cannot be
    // recovered from it.
    QString extension;
};

// The order matters at the end: the convertible count is the number of rows less one, here 11 - 1
// = 10, so a new convertible format goes above "pdf".
const OutputFormat kFormats[] = {
    {QStringLiteral("md"), QStringLiteral("Markdown"), QStringLiteral("md")},
    {QStringLiteral("vmd"), QStringLiteral("Velquor Markdown"), QStringLiteral("md")},
    {QStringLiteral("md.zip"), QStringLiteral("Markdown (with images)"), QStringLiteral("zip")},
    {QStringLiteral("vmd.zip"), QStringLiteral("Velquor Markdown (with images)"), QStringLiteral("zip")},
    {QStringLiteral("docx"), QStringLiteral("DOCX"), QStringLiteral("docx")},
    {QStringLiteral("pptx"), QStringLiteral("PowerPoint"), QStringLiteral("pptx")},
    {QStringLiteral("xlsx"), QStringLiteral("XLSX (tables only)"), QStringLiteral("xlsx")},
    {QStringLiteral("tex.zip"), QStringLiteral("LaTeX"), QStringLiteral("zip")},
    {QStringLiteral("html"), QStringLiteral("HTML"), QStringLiteral("html")},
    {QStringLiteral("overleaf"), QStringLiteral("Overleaf"), QStringLiteral("overleaf")},
    {QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("pdf")},
};

// Every row but the last ("pdf"): what a conversion can produce.
const int kConvertibleCount = int(sizeof(kFormats) / sizeof(kFormats[0])) - 1;

const QSet<QString>& knownOutputFormats()
{
    // Filled from the table on the first call and unchanged after that.
    static const QSet<QString> known = [] {
        QSet<QString> keys;
        for (int n = 0; n < kConvertibleCount; ++n)
            keys.insert(kFormats[n].key);
        return keys;
    }();
    return known;
}

// The pointer leads into the static table and stays valid; an unknown key gives null, which the
// callers turn into an empty text.
const OutputFormat* byKey(const QString& key)
{
    for (const OutputFormat& format : kFormats) {
        if (format.key == key)
            return &format;
    }
    return nullptr;
}

} // namespace

QString outputFormatExtension(const QString& key)
{
    const OutputFormat* format = byKey(key);
    return format ? format->extension : QString();
}

QString outputFormatName(const QString& key)
{
    const OutputFormat* format = byKey(key);
    return format ? format->name : QString();
}

QString outputFormatFromName(const QString& name)
{
    // The name must match exactly. "PDF" gives an empty text here, although outputFormatName()
    // returns it for "pdf".
    for (int n = 0; n < kConvertibleCount; ++n) {
        if (kFormats[n].name == name)
            return kFormats[n].key;
    }
    return QString();
}

QMap<QString, QString> parseOutputFormats(const QJsonObject& object)
{
    QMap<QString, QString> formats;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Entries with an unknown key or a value that is not a string are skipped: {"docx": "a",
        // "pdf": "b", "html": 1} leaves only docx. An empty string is kept as a value.
        if (it.value().isString() && knownOutputFormats().contains(it.key()))
            formats.insert(it.key(), it.value().toString());
    }
    return formats;
}

bool isKnownOutputFormat(const QString& key)
{
    return knownOutputFormats().contains(key);
}
