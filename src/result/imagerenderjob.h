#pragma once

#include "preset.h"

#include <QString>

// One request for a picture of a result: the text, how to read it, whether
// the finished picture gets a margin, and the export preset.
struct ImageRenderJob
{
    QString text;          // empty: no job
    bool markdown = false; // true: Markdown text; false: one LaTeX expression
    bool noMargin = false; // true: no 10-pixel margin around the picture
    Preset preset;

    bool isEmpty() const { return text.isEmpty(); }
    bool operator==(const ImageRenderJob& other) const
    {
        return text == other.text && markdown == other.markdown && noMargin == other.noMargin
               && preset == other.preset;
    }
};
