#pragma once

#include "contentinfo.h"

#include <QFrame>
#include <QPoint>
#include <QString>

class QLabel;
class VuzaControllerSwitch;
class WebViewWrapper;

namespace Ui {
class VuzaCreateFrame;
}

// The page for making a vuza from typed Markdown or LaTeX: the editor below,
// a live preview above (one render in flight at most, the newest text
// rendered last) and Save, which hands the text to the history store. While
// the service makes the vuza the page says so; when it could not, the page
// says why and the editor keeps the text.
class VuzaCreateFrame : public QFrame
{
    Q_OBJECT

public:
    VuzaCreateFrame(VuzaControllerSwitch* switcher, QWidget* parent);
    ~VuzaCreateFrame() override;

    // Empties the editor and selects Markdown or LaTeX.
    void reset(bool markdown);
    // Readies the page as it is shown, in Markdown or LaTeX: a text typed
    // and not yet saved stays in the editor (a result or another page shown
    // meanwhile does not take it away); after a save the editor is empty.
    void enter(bool markdown);
    // Drops the typed text without a render: the user who typed it left.
    void clearDraft();
    bool isMarkdown() const;
    // Lets the window shrink below this page's editing area.
    void releaseMinimumHeight();

    WebViewWrapper* preview() const { return m_preview; }
    bool isSaving() const { return m_saving; }

signals:
    void showContextMenu(QPoint pos);
    void showVuzaList();
    void handwriteVuza();
    void makeScreenshot();
    void uploadVuza();
    void convertPDF();
    // The text is on its way to be made into a vuza (before it is sent).
    void saveStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderAttempt();
    void onTextChanged();
    void onResultApplied(const ContentInfo& info);
    void save();
    void endSave();
    void onSaved();
    void selectMode(bool markdown);
    void onSaveFailed(const QString& reason);
    void updateSaveButton();
    // The preview and the editor share the page half and half, and what the
    // window gives it besides, until the user moves the line between them:
    // a note of several lines shows whole above its source.
    void halveSplit();

    Ui::VuzaCreateFrame* ui;
    VuzaControllerSwitch* m_switch;
    WebViewWrapper* m_preview;
    QString m_text;
    bool m_markdown = true;
    bool m_sent = false;
    bool m_saveAllowed = true; // by the last render: it worked and the text is not empty
    bool m_saving = false;   // a save is with the service
    QString m_savingText;    // the text of that save
    QString m_savedText;     // the text the service took last, while the editor may still show it
    bool m_splitMoved = false; // the user moved the line between preview and editor
    QLabel* m_status = nullptr; // why the last save failed
};
