#include "equations.h"

namespace utils {

QString wrapWithDelimiters(const QString& text, const QString& opening, const QString& closing, bool onOwnLines)
{
    // A Linux clipboard's and editor's line end.
    const QString body = onOwnLines ? QLatin1Char('\n') + text + QLatin1Char('\n') : text;
    return opening + body + closing;
}

QString wrapDisplayMath(const QString& latex, int style, bool onOwnLines)
{
    switch (style) {
    case 1:
        return wrapWithDelimiters(latex, QStringLiteral("\\["), QStringLiteral("\\]"), onOwnLines);
    case 2:
        return wrapWithDelimiters(latex, QStringLiteral("\\begin{equation*}"), QStringLiteral("\\end{equation*}"),
                                  onOwnLines);
    case 3:
        return wrapWithDelimiters(latex, QStringLiteral("\\begin{align*}"), QStringLiteral("\\end{align*}"), onOwnLines);
    default:
        return wrapWithDelimiters(latex, QStringLiteral("$$"), QStringLiteral("$$"), onOwnLines);
    }
}

QString wrapNumberedMath(const QString& latex, int style, bool onOwnLines)
{
    if (style == 1)
        return wrapWithDelimiters(latex, QStringLiteral("\\begin{align}"), QStringLiteral("\\end{align}"), onOwnLines);
    return wrapWithDelimiters(latex, QStringLiteral("\\begin{equation}"), QStringLiteral("\\end{equation}"), onOwnLines);
}

} // namespace utils
