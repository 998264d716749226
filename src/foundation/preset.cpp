/*
 * Implements the export preset's defaults, effective colours, comparison and stored form. The two
 * stream operators must agree on the order and width of the fields; reading also bounds the sizes
 * and replaces invalid colours, so damage there falls back to usable values. The colour setters
 * change the mode as well, because the effective colours are chosen by mode.
 */
#include "preset.h"

namespace {

const QString kPngName = QStringLiteral("png");
const QString kTiffName = QStringLiteral("tiff");

// Any name other than exactly "tiff", an empty one included, gives Png.
ImageFormat imageFormatFromName(const QString& name)
{
    return name == kTiffName ? ImageFormat::Tiff : ImageFormat::Png;
}

// A colour as QDataStream keeps it (its kind, then alpha, three components
// and padding), read without handing Qt a kind it does not know: a damaged
// kind reads as an invalid colour.
QDataStream& readColor(QDataStream& in, QColor& color)
{
    qint8 kind = 0;
    quint16 values[5] = {};
    in >> kind;
    // All five values are read before the kind is judged, so a rejected colour still leaves the
    // stream at the next field.
    for (quint16& value : values)
        in >> value;
    color = QColor();
    // The kind is signed, so the lower test turns away negative values as well as Invalid.
    if (in.status() != QDataStream::Ok || kind <= QColor::Invalid || kind > QColor::ExtendedRgb)
        return in;
    QByteArray bytes;
    {
        // The checked values are written out again for Qt's own operator to read, under the same
        // stream version so that both agree on the layout.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(in.version());
        out << kind;
        for (quint16 value : values)
            out << value;
    }
    QDataStream again(bytes);
    again.setVersion(in.version());
    again >> color;
    return in;
}

} // namespace

QString imageFormatName(ImageFormat format)
{
    return format == ImageFormat::Tiff ? kTiffName : kPngName;
}

Preset::Preset()
    : name(QStringLiteral("Microsoft Office - 12pt font")), customTextColor(QStringLiteral("#000000")),
      customBackgroundColor(QStringLiteral("#ffffff"))
{
}

// The kind stays 0, so a preset made here counts as built-in until the caller changes it.
Preset::Preset(const QString& name, ImageFormat format, int fontSize, int dpi, int textColorMode,
               int backgroundMode, const QString& note)
    : name(name), format(format), fontSize(fontSize), dpi(dpi), textColorMode(textColorMode),
      backgroundMode(backgroundMode), customTextColor(QStringLiteral("#000000")),
      customBackgroundColor(QStringLiteral("#ffffff")), note(note)
{
}

QColor Preset::textColor() const
{
    switch (textColorMode) {
    case 0:
        return QColor(Qt::black);
    case 1:
        return QColor(Qt::white);
    // Any mode but 0 and 1 uses the custom colour, also one outside the documented values.
    default:
        return customTextColor;
    }
}

QColor Preset::backgroundColor() const
{
    // Transparent also gives white here; only backgroundMode tells the two apart.
    if (backgroundMode == 1 || backgroundMode == 2)
        return QColor(Qt::white);
    return customBackgroundColor;
}

void Preset::setCustomTextColor(const QColor& color)
{
    // Without the mode change, textColor() could go on returning black or white.
    textColorMode = 3;
    customTextColor = color;
}

void Preset::setCustomBackgroundColor(const QColor& color)
{
    backgroundMode = 3;
    customBackgroundColor = color;
}

bool Preset::operator!=(const Preset& other) const
{
    // The kind counts too: a built-in preset and a stored copy with equal settings differ.
    return kind != other.kind || name != other.name || format != other.format || fontSize != other.fontSize ||
           dpi != other.dpi || textColorMode != other.textColorMode ||
           backgroundMode != other.backgroundMode || customTextColor != other.customTextColor ||
           customBackgroundColor != other.customBackgroundColor;
}

QDataStream& operator<<(QDataStream& out, const Preset& preset)
{
    // This order and these widths are the stored format; a change here needs the same change in
    // operator>> and breaks presets already stored.
    out << preset.name << imageFormatName(preset.format) << qint8(preset.kind) << qint32(preset.fontSize)
        << qint32(preset.dpi) << qint8(preset.textColorMode) << preset.customTextColor
        << qint8(preset.backgroundMode) << preset.customBackgroundColor;
    return out;
}

QDataStream& operator>>(QDataStream& in, Preset& preset)
{
    QString formatName;
    qint8 kind = 0;
    qint32 fontSize = 0;
    qint32 dpi = 0;
    qint8 textColorMode = 0;
    qint8 backgroundMode = 0;
    in >> preset.name >> formatName >> kind >> fontSize >> dpi >> textColorMode;
    readColor(in, preset.customTextColor);
    in >> backgroundMode;
    readColor(in, preset.customBackgroundColor);
    preset.format = imageFormatFromName(formatName);
    preset.kind = kind;
    // A stored preset is used as it is read: keep it within what the
    // settings dialog can make, so a damaged value cannot ask the renderer
    // for an enormous picture.
    preset.fontSize = qBound(Preset::kMinFontSize, int(fontSize), Preset::kMaxFontSize);
    // A dpi of 100000 becomes 2000. Sizes read as 0 become a font size of 6 and a dpi of 0.
    preset.dpi = qBound(Preset::kMinDpi, int(dpi), Preset::kMaxDpi);
    preset.textColorMode = textColorMode;
    preset.backgroundMode = backgroundMode;
    if (!preset.customTextColor.isValid())
        preset.customTextColor = QColor(QStringLiteral("#000000"));
    if (!preset.customBackgroundColor.isValid())
        preset.customBackgroundColor = QColor(QStringLiteral("#ffffff"));
    return in;
}
