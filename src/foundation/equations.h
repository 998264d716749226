#pragma once

#include <QString>

// Wrapping LaTeX in the delimiters the user prefers.
namespace utils {

// The inline-math delimiters of the two inline styles ("\(x\)" and "$x$").
constexpr const char kInlineParenOpen[] = "\\(";
constexpr const char kInlineParenClose[] = "\\)";
constexpr const char kInlineDollar[] = "$";

// opening + text + closing; with onOwnLines the text is first framed by
// line feeds on both sides. No trimming, no escaping.
QString wrapWithDelimiters(const QString& text, const QString& opening, const QString& closing, bool onOwnLines);

// Display math: style 1 "\[ \]", 2 equation*, 3 align*, any other "$$ $$".
QString wrapDisplayMath(const QString& latex, int style, bool onOwnLines);

// Numbered math: style 1 align, any other equation.
QString wrapNumberedMath(const QString& latex, int style, bool onOwnLines);

// The math delimiters that make a whole text one formula ("$$ $$", "\[ \]",
// "\( \)" or "$ $"), each with the white space between it and the formula;
// both empty when the text is not one formula in delimiters.
struct MathDelimiters
{
    QString opening;
    QString closing;
};
MathDelimiters mathDelimitersOf(const QString& text);

} // namespace utils
