/*
 * Puts delimiters around LaTeX text and, in the other direction, finds the delimiters a text
 * already has. The wrappers differ only in the pair a style number selects.
 */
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
    // Any number other than 1 to 3, including 0 and negative ones, falls back to "$$".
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

MathDelimiters mathDelimitersOf(const QString& text)
{
    // "$$" has to stand before "$": otherwise "$$x$$" would match "$" first, leave "$x$" inside
    // and be rejected.
    static const QLatin1String pairs[][2] = {{QLatin1String("$$"), QLatin1String("$$")},
                                             {QLatin1String("\\["), QLatin1String("\\]")},
                                             {QLatin1String("\\("), QLatin1String("\\)")},
                                             {QLatin1String("$"), QLatin1String("$")}};
    const QString whole = text.trimmed();
    for (const auto& pair : pairs) {
        const int open = pair[0].size();
        const int close = pair[1].size();
        // The text must be longer than both delimiters together, so a lone "$$" is not taken as an
        // opening and a closing "$".
        if (whole.size() <= open + close || !whole.startsWith(pair[0]) || !whole.endsWith(pair[1]))
            continue;
        const QString inside = whole.mid(open, whole.size() - open - close);
        // "$a$ and $b$" is two formulas, not one.
        if (inside.contains(pair[1]) || inside.trimmed().isEmpty())
            return MathDelimiters();
        // The blank check above guarantees a non-space character, which stops both loops before
        // they run past the ends.
        int first = 0;
        while (inside.at(first).isSpace())
            ++first;
        int last = inside.size();
        while (inside.at(last - 1).isSpace())
            --last;
        // Inner spaces go with the delimiters: "$ x $" has first 1 and last 2, giving "$ " and "
        // $" around "x".
        return MathDelimiters{whole.left(open + first), whole.mid(open + last)};
    }
    return MathDelimiters();
}

} // namespace utils
