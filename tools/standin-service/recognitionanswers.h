#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace standin {

// The kinds of result the stand-in's recognition answers with. The answer
// is chosen from the shape of the input, so that a test and a person trying
// the program by hand can ask for each kind on purpose:
//
//   - tiny: less than 48 pixels wide or high                 -> LowConfidence
//   - a thin strip, width at least 6 times the height          -> InlineLatex
//   - a wide band, width at least 3 times the height          -> DisplayLatex
//   - landscape, width at least 1.25 times the height          -> MarkdownText
//   - about square, width at least 0.8 times the height        -> Table
//   - portrait, narrower than that                             -> Chemistry
//
// A picture is measured by its JPEG frame; handwriting by the bounding box
// of its strokes.
enum class RecognitionKind
{
    InlineLatex,
    DisplayLatex,
    MarkdownText,
    Table,
    Chemistry,
    LowConfidence,
};

struct RecognitionAnswer
{
    QString latex;
    QString text;
    double confidence = 0.0;
};

RecognitionKind recognitionKindFor(const QSize& size);
// The answer of its kind. Variant 0 is the kind's usual answer; any other
// gives one of the same shape with other numbers or names in every formula
// and structure, as new content would (the result page remembers what it
// converted, so a benchmark capturing the same kind again would otherwise
// meet only results it has seen).
RecognitionAnswer recognitionAnswer(RecognitionKind kind, int variant = 0);
QString recognitionKindName(RecognitionKind kind);

// The width and height a baseline or progressive JPEG declares in its frame
// header; an invalid size when the bytes are not a JPEG (no start-of-image
// marker, no frame header before the scan, a truncated segment).
QSize jpegFrameSize(const QByteArray& bytes);

} // namespace standin
