#pragma once

#include "contentinfo.h"

#include <QFrame>
#include <QPoint>
#include <QString>

class VuzaControllerSwitch;
class WebViewWrapper;

namespace Ui {
class VuzaCreateFrame;
}

// The page for making a vuza from typed Markdown or LaTeX: the editor below,
// a live preview above (one render in flight at most, the newest text
// rendered last) and Save, which hands the text to the history store.
class VuzaCreateFrame : public QFrame
{
    Q_OBJECT

public:
    VuzaCreateFrame(VuzaControllerSwitch* switcher, QWidget* parent);
    ~VuzaCreateFrame() override;

    // Empties the editor and selects Markdown or LaTeX.
    void reset(bool markdown);
    bool isMarkdown() const;
    // Lets the window shrink below this page's editing area.
    void releaseMinimumHeight();

    WebViewWrapper* preview() const { return m_preview; }

signals:
    void showContextMenu(QPoint pos);
    void showVuzaList();
    void handwriteVuza();
    void makeScreenshot();
    void uploadVuza();
    void convertPDF();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderAttempt();
    void onTextChanged();
    void onResultApplied(const ContentInfo& info);
    void save();

    Ui::VuzaCreateFrame* ui;
    VuzaControllerSwitch* m_switch;
    WebViewWrapper* m_preview;
    QString m_text;
    bool m_markdown = true;
    bool m_sent = false;
};
