/*
 * Declares one typed constant per persisted setting, so that code names the setting and the
 * compiler checks the type of the value, where a raw key string would check neither. A caller goes
 * through the entry: contains() tells a stored value from an absent one, value() reads it and
 * setValue() stores it, as the hotkey functions in shortcut.cpp do. The extern declarations make
 * every including file share the same objects. Entries typed QVariant leave the type of their
 * content to the code that uses them, so reader and writer have to agree on it.
 */
#pragma once

#include "settingsentry.h"

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every setting of the application, by its stored key. Defaults that are
// computed (the Downloads folder, the default preset) are computed once, at
// program start.
namespace settings {

// C++ does not fix the order in which objects of different source files are initialised. A static
// object elsewhere must not use an entry in its constructor, as the entry may not be built yet.
extern const SettingsEntry<bool> kAskPdfDownloadsFolder;
extern const SettingsEntry<QStringList> kAuthInfo;
extern const SettingsEntry<bool> kAutocopyVuza;
extern const SettingsEntry<QString> kClientID;
extern const SettingsEntry<int> kCountTakenScreenshots;
extern const SettingsEntry<bool> kEnableShortcutLatex;
extern const SettingsEntry<bool> kEnableShortcutMarkdownEdit;
extern const SettingsEntry<bool> kEnableShortcutOpen;
extern const SettingsEntry<bool> kEnhancedDiagramData;
extern const SettingsEntry<bool> kEventInstall;
extern const SettingsEntry<bool> kEventLogin;
extern const SettingsEntry<bool> kEventSignUp;
extern const SettingsEntry<QVariantMap> kFeedBackList;
extern const SettingsEntry<int> kGpuCrashCount;
extern const SettingsEntry<bool> kGpuInitPending;
extern const SettingsEntry<int> kHandwriteBackground;
extern const SettingsEntry<bool> kHideWindowOnCaptureStarted;
extern const SettingsEntry<bool> kIdiomaticEquationArraysEnabled;
extern const SettingsEntry<QVariantList> kImageSetting;
extern const SettingsEntry<bool> kImproveVelquorOCR;
extern const SettingsEntry<bool> kItemizeLists;
extern const SettingsEntry<bool> kEnableShortcutLatexEdit;
extern const SettingsEntry<QString> kLastOpenedFolder;
extern const SettingsEntry<QDateTime> kLastScreenshot;
extern const SettingsEntry<QVariant> kLastSelectedRows;
extern const SettingsEntry<QString> kLastTabName;
extern const SettingsEntry<int> kLastUpdateCount;
extern const SettingsEntry<QString> kLastUpdateVersion;
extern const SettingsEntry<QRect> kLastWinSize;
extern const SettingsEntry<bool> kOpenPdfDownloadsFolder;
extern const SettingsEntry<bool> kOriginalShow;
extern const SettingsEntry<QString> kPdfDownloadsFolder;
extern const SettingsEntry<bool> kPopupConfidenceWindow;
extern const SettingsEntry<QVariant> kResultFormat;
extern const SettingsEntry<QString> kSavedEmail;
extern const SettingsEntry<QVariant> kSavedPreset;
extern const SettingsEntry<bool> kSetRmFonts;
extern const SettingsEntry<bool> kSetStagingAPI;
// Holds a utils::shortcuts::Shortcut wrapped in a QVariant. Go through latexShortcut() and
// setLatexShortcut(): the getter supplies Ctrl+Alt+M when nothing is stored and handles content
// that does not convert.
extern const SettingsEntry<QVariant> kShortcutLatex;
// The same record for latexEditShortcut(), which supplies Ctrl+Alt+L when the key is absent.
extern const SettingsEntry<QVariant> kShortcutLatexEdit;
// The same record for markdownEditShortcut(), with Ctrl+Alt+N when absent.
extern const SettingsEntry<QVariant> kShortcutMarkdownEdit;
// The same record for reloadShortcut(), with Ctrl+Alt+O when absent.
extern const SettingsEntry<QVariant> kShortcutReload;
extern const SettingsEntry<bool> kShowAsciiMath;
extern const SettingsEntry<bool> kShowCSV;
extern const SettingsEntry<bool> kShowDPIMsgBox;
extern const SettingsEntry<bool> kShowHTML;
extern const SettingsEntry<bool> kShowImproveMessage;
extern const SettingsEntry<bool> kShowLatex;
extern const SettingsEntry<bool> kShowMathml;
extern const SettingsEntry<bool> kShowMathmlWord;
extern const SettingsEntry<bool> kShowOCRFeedback;
extern const SettingsEntry<bool> kShowStartBalloon;
extern const SettingsEntry<bool> kShowSVG;
extern const SettingsEntry<bool> kShowTSV;
extern const SettingsEntry<int> kVuzaListGridSize;
extern const SettingsEntry<int> kVuzaListViewMode;
extern const SettingsEntry<bool> kSystemTrayAvailable;
extern const SettingsEntry<bool> kTutorialWasShown;
extern const SettingsEntry<int> kUpdatePercent;
extern const SettingsEntry<qint64> kUpdateStarted;
extern const SettingsEntry<QString> kUserId;
extern const SettingsEntry<QString> kUserName;
extern const SettingsEntry<QVariant> kUserSetting;
extern const SettingsEntry<bool> kUseSoftwareOpenGL;
extern const SettingsEntry<int> kWebEngineCrashCount;
extern const SettingsEntry<bool> kWebEngineInitPending;

} // namespace settings
