#pragma once

#include "contentinfo.h"

#include <QFrame>
#include <QHash>
#include <QPoint>
#include <QString>

class DraftConflictNotice;
class VuzaControllerSwitch;
class WebViewWrapper;

namespace Ui {
class VuzaEditFrame;
}

// The page for correcting a vuza's text or LaTeX: the editor below, a live
// preview above, and Save, which hands the change to the current store and
// goes back. Back and Save wait while a render is in flight. An unsaved edit
// whose vuza changed elsewhere since the edit began is not saved over that
// change until the user chooses to keep it or take the new text.
class VuzaEditFrame : public QFrame
{
    Q_OBJECT

public:
    // How a vuza's text is laid out in the preview.
    struct TextLayout
    {
        bool center = false;    // tables and chemistry stand in the middle
        bool maxHeight = false; // chemistry is kept to the page's height
        bool operator==(const TextLayout& other) const
        {
            return center == other.center && maxHeight == other.maxHeight;
        }
    };
    static TextLayout textLayout(const QString& text);

    VuzaEditFrame(VuzaControllerSwitch* switcher, QWidget* parent);
    ~VuzaEditFrame() override;

    void editLatex(const QString& id);
    void editText(const QString& id);
    // Forgets the vuza and the text.
    void clear();
    // Forgets every unsaved edit: the user who made them left.
    void forgetDrafts();
    void releaseMinimumHeight();

    QString vuzaId() const { return m_vuzaId; }
    bool isTextMode() const { return m_textMode; }
    WebViewWrapper* preview() const { return m_preview; }

signals:
    void WantBack();
    void ShowContextMenu(QPoint pos);
    // The vuza being edited was deleted (on another device); the text typed
    // for it, which can no longer be saved.
    void editedVuzaRemoved(QString typedText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edit(const QString& id, bool textMode);
    void renderAttempt();
    void onTextChanged();
    void onResultApplied(const ContentInfo& info);
    void openOriginal();
    void save();
    void onVuzaRemoved(const QString& id);
    void onVuzaUpdated(const QString& id);
    // The vuza's stored text differs from the one the edit began from: the
    // notice asks, and Save waits for the answer.
    void askAboutChangeElsewhere();
    void keepDraft();
    void takeNewText();
    bool isAsking() const;
    void updateSaveButton();
    // The store's text of the vuza edited, in the mode edited.
    QString storedText() const;
    QString draftKey() const;

    Ui::VuzaEditFrame* ui;
    VuzaControllerSwitch* m_switch;
    WebViewWrapper* m_preview;
    QString m_text;
    QString m_vuzaId;
    bool m_textMode = false;
    bool m_sent = false;
    bool m_renderFailed = false;
    // The stored text the edit shown began from.
    QString m_base;
    DraftConflictNotice* m_conflict;

    // An edit typed and not saved, and the stored text it began from.
    struct Draft
    {
        QString text;
        QString base;
    };
    // By vuza and mode: a result or another page shown meanwhile leaves them
    // for when the user edits that vuza again.
    QHash<QString, Draft> m_drafts;
};
