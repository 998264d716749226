/*
 * Computes the view's sizes, row and tab indices, delimiter names and file names from plain
 * values, and writes its text and image files. Nothing is remembered between calls, so the
 * functions have no required order. The button rows found by resultButtons are the input of
 * restoredResultRow and forwardResultRow, which share one numbering: 0 is TSV, 1 is MS-Word
 * MathML, and the rows from 2 on don't depend on those buttons.
 */
#include "vuzaviewrules.h"

#include "filemodes.h"
#include "settingsaccessors.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>

namespace vuzaview {

// A mode without a case leaves its inner switch and reaches the empty string at the end, just as
// an unknown kind does.
QString delimiterText(int kind, const utils::ResultFormat& format)
{
    switch (kind) {
    case 1:
        switch (format.inlineDelim) {
        case 0:
            return QStringLiteral("$");
        case 1:
            return QStringLiteral("\\(");
        }
        break;
    case 2:
        switch (format.blockDelim) {
        case 0:
            return QStringLiteral("$$");
        case 1:
            return QStringLiteral("\\[");
        case 2:
            return QStringLiteral("equation*");
        case 3:
            return QStringLiteral("align*");
        }
        break;
    case 3:
        switch (format.numberedDelim) {
        case 0:
            return QStringLiteral("equation");
        case 1:
            return QStringLiteral("align");
        }
        break;
    case 4:
        return QStringLiteral("Start: %1, End: %2").arg(format.customStart, format.customEnd);
    }
    return QString();
}

QString uniqueFilePath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    QString candidate = path;
    for (int n = 1; n <= 1023; ++n) {
        const QFileInfo info(candidate);
        // completeBaseName() keeps everything up to the last dot: "a.b.png" becomes "a.b-(1).png",
        // and if that is taken too, "a.b-(1)-(2).png".
        candidate = QStringLiteral("%1/%2-(%3).%4")
                        .arg(info.path(), info.completeBaseName(), QString::number(n), info.suffix());
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    // This path is taken; saveImageExclusive refuses it, while writeTextFile would replace the
    // file.
    return path;
}

int confidencePercent(double confidence)
{
    // NaN needs its own test, since comparing it with 0 is false. Truncation can land one lower
    // than expected: 0.29 * 100 is just under 29 in floating point and gives 28.
    if (std::isnan(confidence) || confidence < 0)
        return 100;
    return int(confidence * 100);
}

bool sameConfidence(double a, double b)
{
    // The smaller magnitude sets the tolerance, so 0 equals only 0. The a == b part is for equal
    // infinities, whose difference is NaN and fails the first test.
    return std::abs(a - b) * 1000000000000.0 <= std::min(std::abs(a), std::abs(b)) || a == b;
}

ResultSizing resultSizing(const ContentInfo& info, int fallbackWidth, int screenWidth)
{
    ResultSizing sizing;
    if (info.failed) {
        sizing.size = QSize(fallbackWidth, 80);
        return sizing;
    }
    const int fontSize = 16;
    // Content of 300x40 gives 342x66. As 66 is below 100, the padding becomes 34 / 2 - 2 = 15 and
    // the height 100.
    int width = info.size.width() + 10 + 2 * fontSize;
    int height = info.size.height() + fontSize + 10;
    width = std::min(width, screenWidth - 100);
    height = std::min(height, 500);
    if (height < 100) {
        // From 97 to 99 the formula would go negative, hence the floor of 0.
        sizing.padding = std::max(0, (100 - height) / 2 - 2);
        height = 100;
    }
    sizing.size = QSize(width, height);
    return sizing;
}

int dataScrollValue(int row, int count, int maximum)
{
    if (count <= 1)
        return 0;
    // The step is a whole number, divided before multiplying: with 4 rows and a maximum of 100 it
    // is 33, so the last row gives 99.
    return row * (maximum / (count - 1));
}

int restoredResultRow(const utils::ROW_MEMORY& memory, const ResultButtons& shown, int selectableRows)
{
    const auto has = [&](int index) {
        if (index == 0)
            return shown.tsv;
        if (index == 1)
            return shown.msWord;
        return index >= 2 && index < selectableRows;
    };
    const int remembered = memory.resultRow;
    if (has(remembered))
        return remembered;
    // Only a remembered button row falls back to the row before it: with 0 remembered, no TSV and
    // 5 chosen before, the result is 5 if 5 is below selectableRows.
    if (remembered <= 1 && has(memory.previousResultRow))
        return memory.previousResultRow;
    return remembered < selectableRows ? remembered : 3;
}

ResultButtons resultButtons(bool hasTsv, bool hasMsWordMathml, bool chemistry, bool tabular)
{
    ResultButtons shown;
    shown.tsv = hasTsv && utils::isFormatShown(QStringLiteral("tsv"));
    shown.msWord = hasMsWordMathml && !chemistry && !tabular && utils::isFormatShown(QStringLiteral("mathmlword"));
    return shown;
}

int forwardResultRow(int index, const ResultButtons& shown)
{
    if (index <= 0 && !shown.tsv)
        index = 1;
    // Must come after the TSV step: with both buttons hidden, 0 goes to 1 and then on to 2. In the
    // other order it would stop at the hidden row 1.
    if (index == 1 && !shown.msWord)
        index = 2;
    return index;
}

int nearestCopyableRow(const QList<bool>& copyable, int row)
{
    // The bound reaches the whole list even from a row outside it: for 3 rows and row -4,
    // distances 4 to 6 cover rows 0 to 2.
    for (int distance = 0; distance < copyable.size() + qAbs(row); ++distance) {
        for (int candidate : {row + distance, row - distance})
            if (candidate >= 0 && candidate < copyable.size() && copyable.at(candidate))
                return candidate;
    }
    return -1;
}

QStringList pageWarmUpTexts()
{
    return {QStringLiteral("\\[\\int_{0}^{1} x^{2} \\, d x=\\frac{1}{3}\\]"),
            QStringLiteral("\\[\\lim_{n \\rightarrow \\infty} \\sum_{k=1}^{n} \\frac{1}{k^{2}}=\\frac{\\pi^{2}}{6}\\]"),
            QStringLiteral("\\[\\left(\\begin{array}{cc} \\alpha & \\beta \\\\ \\gamma & \\delta \\end{array}\\right) e^{-\\lambda t} \\sqrt{x}\\]"),
            QStringLiteral("Roots of \\( a x^{2}+b x+c=0 \\) are **real** when \\( b^{2} \\geq 4 a c \\)."),
            QStringLiteral("\\begin{tabular}{|c|c|}\n\\hline \\( x \\) & \\( x^{2} \\) \\\\\n"
                           "\\hline 2 & 4 \\\\\n\\hline\n\\end{tabular}")};
}

int nextTabIndex(int from, int count)
{
    if (count <= 0)
        return -1;
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one. From -1 this gives 0, the first tab.
    return ((from + 1) % count + count) % count;
}

int prevTabIndex(int from, int count)
{
    if (count <= 0)
        return -1;
    // From 0 with 4 tabs: -1 % 4 is -1, plus 4 is 3, the last tab.
    return ((from - 1) % count + count) % count;
}

int delimiterKindOfRow(int rowKind)
{
    if (rowKind == 0)
        return 1;
    return rowKind >= 2 && rowKind <= 4 ? rowKind : 0;
}

int resultFrameHeight(int topMargin, int bottomMargin, int sections, int rows, int rowHeight, int spacing)
{
    // Spacing lies between sections when there are any. Margins of 4 and 4, 2 sections, 5 rows of
    // 24 and spacing 6 give 8 + 58 + 2 + 120 + 6 = 194.
    const int items = sections > 0 ? sections : rows;
    const int height = topMargin + bottomMargin + 29 * sections + 2 + (rows > 0 ? rowHeight * rows : 0)
                       + (items > 1 ? spacing * (items - 1) : 0);
    return std::min(height, 300);
}

bool writeTextFile(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The chain stops at the first failure, so commit(), which puts the file in place, is reached
    // only with the mode applied and the full byte count written.
    if (file.open(QIODevice::WriteOnly) && utils::applyFileMode(file, utils::FileUse::UserDocument)
        && file.write(bytes) == bytes.size() && file.commit())
        return true;
    // Read before cancelWriting(), which sets an error of its own.
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

bool saveImageExclusive(const QImage& image, const QString& path, const char* format, QString* error)
{
    const QFileInfo target(path);
    // Created in the target's folder so that the later rename stays on one file system. Until
    // auto-remove is switched off, each return deletes it.
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.velquor-XXXXXX.part"));
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, format);
    // Written data may still be buffered, so a full disk can show up only at flush().
    if (!utils::applyFileMode(file, utils::FileUse::UserDocument) || !writer.write(image) || !file.flush() || file.error() != QFileDevice::NoError) {
        // UnknownError is the writer's value when it has nothing to report; the reason then lies
        // with the file.
        if (error)
            *error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        return false;
    }
    // Closed before the move, because some platforms don't rename an open file.
    file.close();
    // A rename never replaces a file that is already there.
    if (QFileInfo::exists(path) || !QFile::rename(file.fileName(), path)) {
        if (error)
            *error = QStringLiteral("the file exists or can't be moved into place");
        return false;
    }
    // Only after the move succeeded; any earlier, a failed rename would leave the temporary file
    // behind.
    file.setAutoRemove(false);
    return true;
}

} // namespace vuzaview
