#pragma once

#include "contentinfo.h"
#include "resultformat.h"
#include "rowmemory.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The small decisions of the vuza view, kept apart from its widgets.
namespace vuzaview {

// The delimiter text a copy of a LaTeX row of `kind` reports: 1 inline,
// 2 display, 3 numbered, 4 custom; empty for other kinds and unknown modes.
QString delimiterText(int kind, const utils::ResultFormat& format);

// `path` when no file is there; else the first free "<base>-(n).<suffix>",
// each candidate built on the previous one (a-(1)-(2).png on the second
// try); `path` itself when 1023 candidates are all taken.
QString uniqueFilePath(const QString& path);

// The bar value of a confidence: 100 for a negative value or NaN, else the
// confidence times 100 truncated.
int confidencePercent(double confidence);

// Equal within a relative tolerance of 1e-12.
bool sameConfidence(double a, double b);

// The size the result view wants after a render, and the padding the
// content gets when it is lower than 100 pixels.
struct ResultSizing
{
    QSize size;
    int padding = 0;
};
ResultSizing resultSizing(const ContentInfo& info, int fallbackWidth, int screenWidth);

// Scroll position that shows data row `row` of `count` rows in a scroll
// range of 0 to `maximum`; 0 when there are fewer than two rows.
int dataScrollValue(int row, int count, int maximum);

// The button rows of the "OCR" tab a result shows: its TSV copy when it
// has TSV (tables), its MS-Word MathML copy when it has that MathML and is
// neither a structure nor a table; each only while its format is shown.
struct ResultButtons
{
    bool tsv = false;
    bool msWord = false;
};
ResultButtons resultButtons(bool hasTsv, bool hasMsWordMathml, bool chemistry, bool tabular);

// The selection index of the "OCR" tab that auto-copy takes in a vuza
// whose TSV-copy and MS-Word-MathML rows are shown or not and which has
// `selectableRows` indices (result rows + 3): the remembered row when the
// vuza has it; for a remembered button row the vuza lacks, the row chosen
// before it when the vuza has that; else the remembered row below
// `selectableRows` (a hidden button row there steps on to the next row) or
// the first result row, 3.
int restoredResultRow(const utils::ROW_MEMORY& memory, const ResultButtons& shown, int selectableRows);

// The row a forward selection of "OCR" row `index` lands on: a hidden
// button row (0 TSV, 1 MS-Word MathML) steps on to the next row.
int forwardResultRow(int index, const ResultButtons& shown);

// The row nearest to `row` among rows that copy something (`copyable`),
// `row` itself first, then a row after it before the one as far before it;
// -1 when no row copies.
int nearestCopyableRow(const QList<bool>& copyable, int row);

// The texts the result page renders once when it has loaded with nothing to
// show: the common kinds of result, and the common constructs of formulas
// (limits, sums, roots, Greek letters, matrices). The page's script runs a
// construct it has not met yet several times slower.
QStringList pageWarmUpTexts();

// The tab after or before `from` with wrap-round; -1 without tabs.
int nextTabIndex(int from, int count);
int prevTabIndex(int from, int count);

// The kind of the delimiter table (above) a result row of `rowKind` reports:
// the LaTeX row its inline delimiter, the rows in display, numbered and
// custom delimiters theirs; 0 (none) for the other rows.
int delimiterKindOfRow(int rowKind);

// Height of the frame of the "OCR" rows: the layout's margins, 29 per
// section, 2, the row height per row and the layout's spacing between its
// items (the sections, or the rows without sections); at most 300.
int resultFrameHeight(int topMargin, int bottomMargin, int sections, int rows, int rowHeight, int spacing);

// Writes `text` in UTF-8 to `path` through a temporary file: the file at
// `path` changes only when everything was written.
bool writeTextFile(const QString& path, const QString& text, QString* error = nullptr);

// Writes `image` to a temporary file in the folder of `path` and moves it
// to `path` only when complete, never over an existing file. Nothing is
// left behind on failure.
bool saveImageExclusive(const QImage& image, const QString& path, const char* format, QString* error = nullptr);

} // namespace vuzaview
