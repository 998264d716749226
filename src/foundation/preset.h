#pragma once

#include <QColor>
#include <QDataStream>
#include <QMetaType>
#include <QString>

// Picture format of an exported result image.
enum class ImageFormat
{
    Png = 0,
    Tiff = 1,
};

// "tiff" for Tiff, "png" for anything else: file extension and clipboard format.
QString imageFormatName(ImageFormat format);

// An image export preset: how a result is rendered when it is copied or saved
// as a picture. Kept in the settings ("SavedPreset", "ImageSetting") through
// its stream operators.
class Preset
{
public:
    Preset();
    Preset(const QString& name, ImageFormat format, int fontSize, int dpi, int textColorMode,
           int backgroundMode, const QString& note);

    // Effective colours: the fixed colour of the mode, or the custom colour.
    QColor textColor() const;
    QColor backgroundColor() const;

    void setCustomTextColor(const QColor& color);
    void setCustomBackgroundColor(const QColor& color);

    // Every field but the note.
    bool operator!=(const Preset& other) const;
    bool operator==(const Preset& other) const { return !(*this != other); }

    QString name;
    // What a stored preset may hold: the settings dialog's resolution box,
    // and the font sizes of documents (the dialog has no font-size control;
    // its presets use 12 to 20 points).
    static constexpr int kMinDpi = 0;
    static constexpr int kMaxDpi = 2000;
    static constexpr int kMinFontSize = 6;
    static constexpr int kMaxFontSize = 72;

    int kind = 0; // 0 built-in, 1 stored by the user, 2 edited and not yet stored
    ImageFormat format = ImageFormat::Png;
    int fontSize = 12; // points
    int dpi = 600;
    int textColorMode = 0;  // 0 black, 1 white, 3 custom
    int backgroundMode = 2; // 1 white, 2 transparent, 3 custom
    QColor customTextColor;
    QColor customBackgroundColor;
    QString note; // rich-text hint of the settings dialog; never streamed
};

QDataStream& operator<<(QDataStream& out, const Preset& preset);
QDataStream& operator>>(QDataStream& in, Preset& preset);

Q_DECLARE_METATYPE(Preset)
