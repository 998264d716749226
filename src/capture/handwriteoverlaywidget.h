#pragma once

#include <QWidget>

class AnimatedLabel;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QPushButton;
class QSequentialAnimationGroup;

// What lies over the pen canvas: the hint, the "Scan" button and the error
// banner that slides in. Its mask covers only its children, so the canvas
// under it keeps taking the pen everywhere else.
class HandwriteOverlayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HandwriteOverlayWidget(QWidget* parent = nullptr);

    // "Scanning..." and disabled, or "Scan" and enabled.
    void setScanning(bool scanning);
    bool isScanning() const;
    void setHintVisible(bool visible);
    // The hint flashes (a scan of an empty canvas).
    void flashHint();

    QPushButton* scanButton() const { return m_scanButton; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* errorCloseButton() const { return m_errorCloseButton; }
    AnimatedLabel* hint() const { return m_hint; }
    QLabel* outline() const { return m_outline; }

    // "Oops, something went wrong." with what went wrong, when known, in
    // place of the advice to check the network, and the support link.
    static QString errorBannerText(const QString& reason = QString());

signals:
    void scanButtonClicked();
    void feedbackLinkActivated();
    void errorAnimationFinished();

public slots:
    void showErrorAnimated(const QString& reason = QString());
    void hideError();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();
    void scheduleMaskUpdate();

    QLabel* m_errorLabel;
    QPushButton* m_errorCloseButton;
    AnimatedLabel* m_hint;
    QPushButton* m_scanButton;
    QLabel* m_outline;
    QPropertyAnimation* m_outlineAnimation;
    QParallelAnimationGroup* m_hintAnimation;
    QSequentialAnimationGroup* m_errorSequence;
};
