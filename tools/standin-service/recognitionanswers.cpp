/*
 * Chooses a canned recognition result from nothing but an input's width and height, and can read
 * those two numbers from a JPEG's bytes. A size goes through recognitionKindFor to a kind, and
 * recognitionAnswer builds that kind's text, LaTeX and confidence. No function here keeps state,
 * so the same size and variant give the same answer again.
 */
#include "recognitionanswers.h"

namespace standin {

namespace {

constexpr int kTinyEdge = 48;

bool isFrameMarker(unsigned char marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// These markers carry no length field, so the walk in jpegFrameSize must not read one after them.
bool isStandaloneMarker(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The casts keep bytes from 0x80 up from turning negative where char is signed: 02 80 gives 640.
// The caller makes sure that at + 1 is inside the array.
int bigEndian16(const QByteArray& bytes, int at)
{
    return (int(static_cast<unsigned char>(bytes.at(at))) << 8) |
           int(static_cast<unsigned char>(bytes.at(at + 1)));
}

} // namespace

// The tests run from widest to narrowest, each relying on the earlier ones having failed. Ratios
// are compared by whole-number products, so nothing is rounded: 500x400 gives 2000 >= 2000 and is
// MarkdownText, 499x400 is a Table.
RecognitionKind recognitionKindFor(const QSize& size)
{
    const int width = size.width();
    const int height = size.height();
    // Comes before the ratios, so 600x40 is LowConfidence although it is a thin strip. An invalid
    // QSize, -1 by -1, ends here too.
    if (width < kTinyEdge || height < kTinyEdge)
        return RecognitionKind::LowConfidence;
    if (width >= 6 * height)
        return RecognitionKind::InlineLatex;
    if (width >= 3 * height)
        return RecognitionKind::DisplayLatex;
    if (4 * width >= 5 * height)
        return RecognitionKind::MarkdownText;
    if (5 * width >= 4 * height)
        return RecognitionKind::Table;
    return RecognitionKind::Chemistry;
}

RecognitionAnswer recognitionAnswer(RecognitionKind kind, int variant)
{
    // The variant's number: 1 for variant 0, then 2, 3...
    const QString n = QString::number(variant + 1);
    // Markdown, table and chemistry answers leave latex empty and fill only text.
    RecognitionAnswer answer;
    switch (kind) {
    case RecognitionKind::InlineLatex:
        // e^{i pi} + n = n - 1 holds for every n.
        answer.latex = QStringLiteral("e^{i \\pi}+%1=%2").arg(n, QString::number(variant));
        answer.text = QStringLiteral("\\( %1 \\)").arg(answer.latex);
        answer.confidence = 0.98;
        break;
    case RecognitionKind::DisplayLatex:
        // Variant 0 has its own string because the general one would show a needless factor 1.
        answer.latex = variant == 0
                           ? QStringLiteral("\\int_{0}^{\\infty} e^{-x^{2}} d x=\\frac{\\sqrt{\\pi}}{2}")
                           : QStringLiteral("\\int_{0}^{\\infty} e^{-%1 x^{2}} d x=\\frac{\\sqrt{\\pi}}{2 \\sqrt{%1}}")
                                 .arg(n);
        answer.text = QStringLiteral("\\[\n%1\n\\]").arg(answer.latex);
        answer.confidence = 0.93;
        break;
    case RecognitionKind::MarkdownText: {
        // The constant term: c, then c_{2}, c_{3}...
        const QString c = variant == 0 ? QStringLiteral("c") : QStringLiteral("c_{%1}").arg(n);
        answer.text = QStringLiteral("## Quadratic equations\n\n"
                                     "The roots of \\( a x^{2}+b x+%1=0 \\) with \\( a \\neq 0 \\) are\n\n"
                                     "\\[\nx_{1,2}=\\frac{-b \\pm \\sqrt{b^{2}-4 a %1}}{2 a}\n\\]\n\n"
                                     "They are **real** exactly when the discriminant \\( b^{2}-4 a %1 \\) is not "
                                     "negative.")
                          .arg(c);
        answer.confidence = 0.87;
        break;
    }
    case RecognitionKind::Table: {
        // Powers of x, or of x_{n}, for x = 1, 2, 3 (then 2, 3, 4...).
        const QString x = variant == 0 ? QStringLiteral("x") : QStringLiteral("x_{%1}").arg(n);
        QString rows;
        // Variant 1 gives the rows 2, 4, 8, then 3, 9, 27, then 4, 16, 64.
        for (int base = variant + 1; base <= variant + 3; ++base)
            rows += QStringLiteral("\\hline %1 & %2 & %3 \\\\\n")
                        .arg(base)
                        .arg(base * base)
                        .arg(base * base * base);
        answer.text = QStringLiteral("\\begin{tabular}{|c|c|c|}\n"
                                     "\\hline \\( %1 \\) & \\( %1^{2} \\) & \\( %1^{3} \\) \\\\\n"
                                     "%2"
                                     "\\hline\n"
                                     "\\end{tabular}")
                          .arg(x, rows);
        answer.confidence = 0.76;
        break;
    }
    // Variant 1 puts "CC" before "C(=O)", a chain of three carbons where aspirin has two.
    case RecognitionKind::Chemistry:
        // Aspirin; then salicylic acid esters of ever longer acyl chains.
        answer.text = variant == 0 ? QStringLiteral("Aspirin:\n\n```smiles\nCC(=O)OC1=CC=CC=C1C(=O)O\n```")
                                   : QStringLiteral("Acylsalicylic acid %1:\n\n```smiles\n%2C(=O)OC1=CC=CC=C1C(=O)O\n```")
                                         .arg(n, QString(variant + 1, QLatin1Char('C')));
        answer.confidence = 0.81;
        break;
    case RecognitionKind::LowConfidence:
        answer.latex = QStringLiteral("l \\sim %1").arg(n);
        answer.text = QStringLiteral("\\( %1 \\)").arg(answer.latex);
        answer.confidence = 0.12;
        break;
    }
    return answer;
}

QString recognitionKindName(RecognitionKind kind)
{
    switch (kind) {
    case RecognitionKind::InlineLatex:
        return QStringLiteral("inline-latex");
    case RecognitionKind::DisplayLatex:
        return QStringLiteral("display-latex");
    case RecognitionKind::MarkdownText:
        return QStringLiteral("markdown");
    case RecognitionKind::Table:
        return QStringLiteral("table");
    case RecognitionKind::Chemistry:
        return QStringLiteral("chemistry");
    case RecognitionKind::LowConfidence:
        return QStringLiteral("low-confidence");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

// Walks the segments from marker to marker until a frame header turns up, checking bounds before
// each read.
QSize jpegFrameSize(const QByteArray& bytes)
{
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes.at(0)) != 0xFF ||
        static_cast<unsigned char>(bytes.at(1)) != 0xD8)
        return QSize();
    int at = 2;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes.at(at)) != 0xFF)
            return QSize(); // a segment must start with a marker
        // Also steps over the marker's own 0xFF, leaving at on its code.
        while (at < bytes.size() && static_cast<unsigned char>(bytes.at(at)) == 0xFF)
            ++at; // fill bytes
        if (at >= bytes.size())
            return QSize();
        const auto marker = static_cast<unsigned char>(bytes.at(at));
        ++at;
        if (isStandaloneMarker(marker))
            continue;
        if (marker == 0xD9 || marker == 0xDA || marker == 0xD8)
            return QSize(); // end of image or start of scan before any frame
        if (at + 2 > bytes.size())
            return QSize();
        const int length = bigEndian16(bytes, at);
        // The length counts its own two bytes, so less than 2 is malformed.
        if (length < 2 || at + length > bytes.size())
            return QSize();
        if (isFrameMarker(marker)) {
            // The size fields end at at + 6, so seven bytes must be there.
            if (length < 7)
                return QSize();
            // After the length comes one precision byte, then height before width: 00 11 08 01 E0
            // 02 80 gives 640x480.
            const int height = bigEndian16(bytes, at + 3);
            const int width = bigEndian16(bytes, at + 5);
            if (width <= 0 || height <= 0)
                return QSize();
            return QSize(width, height);
        }
        // Lands on the next marker, since at still points to the length field.
        at += length;
    }
    return QSize();
}

} // namespace standin
