#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace utils {

// Draws a glow around an input field while it has the keyboard focus, and
// runs a callback when Return or Enter is pressed in it. Events are always
// passed on.
class FocusShadowDrawer : public QObject
{
    Q_OBJECT

public:
    FocusShadowDrawer(QWidget* target, QObject* parent, std::function<void()> onEnter = {});
    ~FocusShadowDrawer() override;

    void setColor(const QColor& color);
    QColor currentColor() const { return color; }
    // Shows the glow while the target has the focus, removes it otherwise.
    void updateShadow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QColor initialColor{0, 147, 255};
    QPointer<QWidget> target;
    QColor color;
    QPointer<QGraphicsDropShadowEffect> effect;
    std::function<void()> onEnter;
};

} // namespace utils
