/*
 * Defines the persistent settings as global constants, each joining a stored key to a typed
 * default. The constants hold no stored value: reads and writes go through the settings store at
 * each call. They are constructed during static initialisation, whose order between source files
 * is not fixed, so another file's global initialiser may take an entry's address but must not read
 * its value. A key is the link to what users already have stored: renaming one makes the setting
 * read as its default again.
 */
#include "settingskeys.h"

#include "preset.h"

#include <QStandardPaths>

namespace {

// Runs while the globals below are constructed, and the result is copied into their defaults. A
// downloads folder moved while the program runs is therefore not noticed. Qt gives an empty string
// when it can't determine the location.
QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace

namespace settings {

const SettingsEntry<bool> kAskPdfDownloadsFolder(QStringLiteral("AskPdfDownloadsFolder"), false);
// An empty list fails authInfo's test for exactly two texts, so a fresh installation reads as
// signed out.
const SettingsEntry<QStringList> kAuthInfo(QStringLiteral("AuthInfo"), QStringList());
// The default true applies only while the key is absent; a stored value that can't be converted to
// bool reads as false.
const SettingsEntry<bool> kAutocopyVuza(QStringLiteral("AutocopyVuza"), true);
const SettingsEntry<QString> kClientID(QStringLiteral("ClientID"), QString());
// The key starts in lower case, unlike most here. Keep its spelling, as key case matters in some
// QSettings backends.
const SettingsEntry<int> kCountTakenScreenshots(QStringLiteral("countTakenScreenshots"), 0);
const SettingsEntry<bool> kEnableShortcutLatex(QStringLiteral("EnableShortcutLatex"), true);
const SettingsEntry<bool> kEnableShortcutMarkdownEdit(QStringLiteral("EnableShortcutMarkdownEdit"), true);
const SettingsEntry<bool> kEnableShortcutOpen(QStringLiteral("EnableShortcutOpen"), true);
const SettingsEntry<bool> kEnhancedDiagramData(QStringLiteral("EnhancedDiagramData"), true);
const SettingsEntry<bool> kEventInstall(QStringLiteral("EventInstall"), false);
const SettingsEntry<bool> kEventLogin(QStringLiteral("EventLogin"), false);
const SettingsEntry<bool> kEventSignUp(QStringLiteral("EventSignUp"), false);
const SettingsEntry<QVariantMap> kFeedBackList(QStringLiteral("FeedBackList"), QVariantMap());
const SettingsEntry<int> kGpuCrashCount(QStringLiteral("GpuCrashCount"), 0);
const SettingsEntry<bool> kGpuInitPending(QStringLiteral("GpuInitPending"), false);
const SettingsEntry<int> kHandwriteBackground(QStringLiteral("HandwriteBackground"), 0);
const SettingsEntry<bool> kHideWindowOnCaptureStarted(QStringLiteral("HideWindowOnCaptureStarted"), true);
const SettingsEntry<bool> kIdiomaticEquationArraysEnabled(QStringLiteral("idiomaticEquationArraysEnabled"),
                                                          true);
const SettingsEntry<QVariantList> kImageSetting(QStringLiteral("ImageSetting"), QVariantList());
const SettingsEntry<bool> kImproveVelquorOCR(QStringLiteral("ImproveVelquorOCR"), true);
const SettingsEntry<bool> kItemizeLists(QStringLiteral("ItemizeLists"), true);
// The key repeats the constant's prefix, unlike the other shortcut switches. Changing it to match
// them would lose the stored choice.
const SettingsEntry<bool> kEnableShortcutLatexEdit(QStringLiteral("kKeyEnableShortcutLatexEdit"), true);
const SettingsEntry<QString> kLastOpenedFolder(QStringLiteral("LastOpenedFolder"), downloadsFolder());
// A default QDateTime is invalid, so isValid() tells whether a time was ever stored.
const SettingsEntry<QDateTime> kLastScreenshot(QStringLiteral("LastScreenshot"), QDateTime());
// The invalid default makes lastSelectedRows fall back to a default ROW_MEMORY when nothing is
// stored.
const SettingsEntry<QVariant> kLastSelectedRows(QStringLiteral("LastSelectedRows"), QVariant());
const SettingsEntry<QString> kLastTabName(QStringLiteral("LastTabName"), QStringLiteral("OCR"));
const SettingsEntry<int> kLastUpdateCount(QStringLiteral("LastUpdateCount"), 0);
const SettingsEntry<QString> kLastUpdateVersion(QStringLiteral("LastUpdateVersion"), QString());
// A null rectangle stands for no stored size.
const SettingsEntry<QRect> kLastWinSize(QStringLiteral("LastWinSize"), QRect());
const SettingsEntry<bool> kOpenPdfDownloadsFolder(QStringLiteral("OpenPdfDownloadsFolder"), true);
const SettingsEntry<bool> kOriginalShow(QStringLiteral("OriginalShow"), false);
const SettingsEntry<QString> kPdfDownloadsFolder(QStringLiteral("PdfDownloadsFolder"), downloadsFolder());
const SettingsEntry<bool> kPopupConfidenceWindow(QStringLiteral("PopupConfidenceWindow"), true);
const SettingsEntry<QVariant> kResultFormat(QStringLiteral("ResultFormat"), QVariant());
const SettingsEntry<QString> kSavedEmail(QStringLiteral("SavedEmail"), QString());
// The other QVariant entries default to an invalid variant, but this one holds a Preset, so a
// reader gets a usable record even when the key is absent.
const SettingsEntry<QVariant> kSavedPreset(QStringLiteral("SavedPreset"), QVariant::fromValue(Preset()));
const SettingsEntry<bool> kSetRmFonts(QStringLiteral("SetRmFonts"), false);
// Read again for each address that depends on staging, so a change needs no restart.
const SettingsEntry<bool> kSetStagingAPI(QStringLiteral("SetStagingAPI"), false);
// Invalid while nothing is stored, so a reader going through storedValueOr gets the fallback it
// passes.
const SettingsEntry<QVariant> kShortcutLatex(QStringLiteral("ShortcutLatex"), QVariant());
const SettingsEntry<QVariant> kShortcutLatexEdit(QStringLiteral("ShortcutLatexEdit"), QVariant());
const SettingsEntry<QVariant> kShortcutMarkdownEdit(QStringLiteral("ShortcutMarkdownEdit"), QVariant());
const SettingsEntry<QVariant> kShortcutReload(QStringLiteral("ShortcutReload"), QVariant());
// One of the switches that isFormatShown and setFormatShown reach by short name; those tables need
// the entry to stay a bool.
const SettingsEntry<bool> kShowAsciiMath(QStringLiteral("ShowAsciiMath"), true);
const SettingsEntry<bool> kShowCSV(QStringLiteral("ShowCSV"), true);
const SettingsEntry<bool> kShowDPIMsgBox(QStringLiteral("ShowDPIMsgBox"), true);
const SettingsEntry<bool> kShowHTML(QStringLiteral("ShowHTML"), true);
const SettingsEntry<bool> kShowImproveMessage(QStringLiteral("ShowImproveMessage"), true);
const SettingsEntry<bool> kShowLatex(QStringLiteral("ShowLatex"), true);
const SettingsEntry<bool> kShowMathml(QStringLiteral("ShowMathml"), true);
const SettingsEntry<bool> kShowMathmlWord(QStringLiteral("ShowMathmlWord"), true);
const SettingsEntry<bool> kShowOCRFeedback(QStringLiteral("ShowOCRFeedback"), true);
const SettingsEntry<bool> kShowStartBalloon(QStringLiteral("ShowStartBalloon"), true);
const SettingsEntry<bool> kShowSVG(QStringLiteral("ShowSVG"), true);
const SettingsEntry<bool> kShowTSV(QStringLiteral("ShowTSV"), true);
const SettingsEntry<int> kVuzaListGridSize(QStringLiteral("VuzaListGridSize"), 2);
const SettingsEntry<int> kVuzaListViewMode(QStringLiteral("VuzaListViewMode"), 2);
const SettingsEntry<bool> kSystemTrayAvailable(QStringLiteral("SystemTrayAvailable"), true);
const SettingsEntry<bool> kTutorialWasShown(QStringLiteral("TutorialWasShown"), false);
const SettingsEntry<int> kUpdatePercent(QStringLiteral("UpdatePercent"), 0);
// Being qint64, this entry has no value(fallback) overload, which exists for int entries alone.
const SettingsEntry<qint64> kUpdateStarted(QStringLiteral("UpdateStarted"), 0);
// The empty default is what makes userId() create and store an id on first use.
const SettingsEntry<QString> kUserId(QStringLiteral("userId"), QString());
const SettingsEntry<QString> kUserName(QStringLiteral("UserName"), QString());
// The space is part of the key.
const SettingsEntry<QVariant> kUserSetting(QStringLiteral("User Setting"), QVariant());
const SettingsEntry<bool> kUseSoftwareOpenGL(QStringLiteral("UseSoftwareOpenGL"), false);
const SettingsEntry<int> kWebEngineCrashCount(QStringLiteral("WebEngineCrashCount"), 0);
const SettingsEntry<bool> kWebEngineInitPending(QStringLiteral("WebEngineInitPending"), false);

} // namespace settings
