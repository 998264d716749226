/*
 * Turns the page's untyped render answer into a checked RenderReply, and text into the body of a
 * JavaScript string. RenderReply::read checks from the outside in: validity, list shape, map keys,
 * then numbers. The first check that fails returns early with a warning that includes the value
 * received.
 */
#include "renderreply.h"

#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

QString describeVariant(const QVariant& value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

namespace {

// -1 unless the value is a number: a floating-point value is truncated
// toward zero, an integer used as it is.
int readDimension(const QVariant& value)
{
    // The cast to int allows QMetaType::Float, which QVariant::Type doesn't name. 12.9 reads as
    // 12, while the string "12" gives -1.
    switch (static_cast<int>(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
        return static_cast<int>(value.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return static_cast<int>(value.toLongLong());
    default:
        return -1;
    }
}

} // namespace

RenderReply RenderReply::read(const QVariant& reply)
{
    RenderReply result;
    if (!reply.isValid() || reply.isNull()) {
        result.warning = QStringLiteral("No valid result: ") + describeVariant(reply);
        return result;
    }
    // toList gives an empty list for values it can't convert, and the size test comes before the
    // at() calls, so they stay in range.
    const QVariantList list = reply.toList();
    if (reply.type() != QVariant::List || list.size() != 2 || list.at(0).type() != QVariant::Bool
        || list.at(1).type() != QVariant::Map) {
        result.warning = QStringLiteral("Invalid result type: ") + describeVariant(reply);
        return result;
    }
    // Set before the size is read, so the flag survives a reply whose size is unusable.
    result.invalidLatex = list.at(0).toBool();
    const QVariantMap map = list.at(1).toMap();
    if (!map.contains(QStringLiteral("height")) || !map.contains(QStringLiteral("width"))) {
        result.warning = QStringLiteral("No height or width in result, map: ") + describeVariant(map);
        return result;
    }
    const int height = readDimension(map.value(QStringLiteral("height")));
    const int width = readDimension(map.value(QStringLiteral("width")));
    if (height == -1 || width == -1) {
        result.warning = QStringLiteral("Invalid size of result, map: ") + describeVariant(map);
        return result;
    }
    result.info.failed = false;
    result.info.size = QSize(width, height);
    // Optional: a missing key reads as -1 and is ignored without a warning. With height 300, a
    // drawn height of 280 is stored, but 300 is not.
    const int drawn = readDimension(map.value(QStringLiteral("drawnHeight")));
    if (drawn > 0 && drawn < height)
        result.info.drawnHeight = drawn;
    return result;
}

QString escapeJavaScriptString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // A complete surrogate pair is copied whole and the index skips its second half; a lone
        // one falls through to the escape below.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // Each continue goes on with the outer loop, so a character escaped here isn't appended
        // again.
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); continue;
        case '"': out += QLatin1String("\\\""); continue;
        case '\'': out += QLatin1String("\\'"); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            continue;
        }
        out += c;
    }
    return out;
}
