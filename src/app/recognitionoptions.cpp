/*
 * Builds the options sent with a picture and turns them into bytes. The delimiters follow the
 * stored result format and the switches follow single settings, while the metadata describes the
 * client. Building also writes settings, so a second call for the same picture would count it
 * twice.
 */
#include "recognitionoptions.h"

#include "resultformat.h"
#include "settingsaccessors.h"
#include "settingskeys.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

void setJsonStringArray(QJsonObject& object, const QString& key, const QStringList& values)
{
    QJsonArray array;
    for (const QString& value : values)
        array.append(value);
    object.insert(key, array);
}

namespace recognition {

QJsonObject buildOptions(const QString& version)
{
    const utils::ResultFormat format = utils::resultFormat();
    QJsonObject config;
    // 0 gives dollar signs, 1 gives backslash and round brackets; another value leaves the key out
    // of the config.
    switch (format.inlineDelim) {
    case 0:
        setJsonStringArray(config, "math_inline_delimiters", {"$", "$"});
        break;
    case 1:
        setJsonStringArray(config, "math_inline_delimiters", {"\\(", "\\)"});
        break;
    default:
        break;
    }
    // The line breaks around each delimiter put it on a line of its own. A value outside 0 to 3
    // leaves the key out.
    switch (format.blockDelim) {
    case 0:
        setJsonStringArray(config, "math_display_delimiters", {"\n$$\n", "\n$$\n"});
        break;
    case 1:
        setJsonStringArray(config, "math_display_delimiters", {"\n\\[\n", "\n\\]\n"});
        break;
    case 2:
        setJsonStringArray(config, "math_display_delimiters", {"\n\\begin{equation*}\n", "\n\\end{equation*}\n"});
        break;
    case 3:
        setJsonStringArray(config, "math_display_delimiters", {"\n\\begin{align*}\n", "\n\\end{align*}\n"});
        break;
    default:
        break;
    }
    config.insert("idiomatic_eqn_arrays", settings::kIdiomaticEquationArraysEnabled.value());
    config.insert("rm_fonts", settings::kSetRmFonts.value());
    config.insert("ocr_version", 2);
    config.insert("vmd_version", "1.2.17");
    config.insert("include_diagrams", settings::kEnhancedDiagramData.value());
    config.insert("include_equation_tags", true);
    config.insert("disable_itemize", !settings::kItemizeLists.value());

    // Read before the increase below: with 4 stored, the metadata says 4 and the setting becomes
    // 5.
    const int count = settings::kCountTakenScreenshots.value();
    QJsonObject metadata;
    metadata.insert("user_id", utils::userId());
    metadata.insert("count", count);
    metadata.insert("platform", QSysInfo::productType() + " " + QSysInfo::productVersion());
    metadata.insert("skip_recrop", true);
    metadata.insert("input_type", "crop");
    const QString email = settings::kSavedEmail.value();
    // Without a stored address the key is left out rather than sent empty.
    if (!email.isEmpty())
        metadata.insert("email", email);
    metadata.insert("version", "quillon.windows@" + version);

    QJsonObject options;
    options.insert("config", config);
    options.insert("metadata", metadata);

    settings::kCountTakenScreenshots.setValue(count + 1);
    settings::kLastScreenshot.setValue(QDateTime::currentDateTimeUtc());
    return options;
}

QByteArray serializeOptions(const QJsonObject& options)
{
    return QJsonDocument(options).toJson();
}

} // namespace recognition
