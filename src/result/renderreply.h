#pragma once

#include "contentinfo.h"

#include <QString>
#include <QVariant>

// The reading of the editor page's answer to a render call: a list of
// exactly two items, a boolean (true when the LaTeX was invalid) and a map
// with a numeric "width" and "height".
struct RenderReply
{
    ContentInfo info;       // failed unless the size could be read
    bool invalidLatex = false;
    QString warning;        // the log text when the size could not be read, else empty

    static RenderReply read(const QVariant& reply);
};

// A value as the log shows it.
QString describeVariant(const QVariant& value);

// A JavaScript string literal body that gives back exactly the text: quotes,
// backslashes, line and paragraph separators, control characters and lone
// surrogates are written as escapes, everything else as it is.
QString escapeJavaScriptString(const QString& text);
