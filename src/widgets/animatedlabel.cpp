/*
 * Setters store their value and then rebuild one style sheet from the whole set of fields, so each
 * step of an animation costs a full restyle. The constructor runs the same build once, which gives
 * the label its default look.
 */
#include "animatedlabel.h"

AnimatedLabel::AnimatedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    updateStyleSheet();
}

void AnimatedLabel::setColor(const QColor& color)
{
    m_color = color;
    updateStyleSheet();
}

void AnimatedLabel::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    updateStyleSheet();
}

void AnimatedLabel::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    updateStyleSheet();
}

void AnimatedLabel::setBorderWidth(int width)
{
    m_borderWidth = width;
    updateStyleSheet();
}

void AnimatedLabel::setFontSize(int size)
{
    m_fontSize = size;
    updateStyleSheet();
}

void AnimatedLabel::setFontWeight(int weight)
{
    m_fontWeight = weight;
    updateStyleSheet();
}

void AnimatedLabel::updateStyleSheet()
{
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the markers'
    // order. name() gives #rrggbb, so a colour's alpha is dropped.
    setStyleSheet(QStringLiteral("QLabel {  background-color: %1;  border: %2px solid %3;  color: %4;  "
                                 "font-size: %5px;  font-weight: %6;}")
                      .arg(m_backgroundColor.name())
                      .arg(m_borderWidth)
                      .arg(m_borderColor.name())
                      .arg(m_color.name())
                      .arg(m_fontSize)
                      .arg(m_fontWeight));
}
