#pragma once
// What the capture flows share: pictures on the desktop whose shapes choose
// the stand-in's answer, the capture by the hotkey with the checks of what
// reached the stand-in, and every copy of the result checked against what
// that answer implies.
#include "endtoend.h"
#include "recognitionanswers.h"
#include "resultformat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>

namespace capturekit {

// One picture on the desktop and what the stand-in makes of its shape.
struct Picture
{
    QString name;
    QRect place; // on the screen; dragged over corner to corner
    standin::RecognitionKind kind;
};

// Two equations on the desktop: a thin strip is an inline equation, a wide
// band a display one.
inline QList<Picture> equationPictures()
{
    return {{QStringLiteral("inline"), QRect(40, 120, 560, 80), standin::RecognitionKind::InlineLatex},
            {QStringLiteral("display"), QRect(40, 260, 480, 120), standin::RecognitionKind::DisplayLatex}};
}

// What one copy row must give: a label for messages and a test of the
// clipboard's text.
struct Expected
{
    QString label;
    std::function<bool(const QString&)> matches;
    QString value; // the exact text, when the answer fixes it to the letter
    bool seen = false;
};

inline Expected exactly(const QString& label, const QString& value)
{
    return {label, [value](const QString& text) { return text == value; }, value};
}

// MathML (also the MS-Word form, with its prefixed names): well formed, one
// math element, and its tokens, in order, the answer's symbols.
inline Expected mathml(const QString& label, const QStringList& tokens)
{
    return {label, [tokens](const QString& text) {
                QXmlStreamReader xml(text);
                QStringList found;
                bool math = false;
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QLatin1String("math"))
                        math = true;
                    if (xml.isCharacters() && !xml.isWhitespace())
                        found << xml.text().toString().trimmed();
                }
                return !xml.hasError() && math && found == tokens;
            },
            QString()};
}

inline Expected svg(const QString& label)
{
    return {label, [](const QString& text) {
                QXmlStreamReader xml(text);
                bool root = false;
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && !root) {
                        if (xml.name() != QLatin1String("svg"))
                            return false;
                        root = true;
                    }
                }
                return root && !xml.hasError();
            },
            QString()};
}

// The pictures a person would capture; only their shape matters to the
// stand-in, the rest is for whoever looks at the screenshots.
inline QImage drawPicture(const Picture& picture)
{
    QImage image(picture.place.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    QFont font = painter.font();
    font.setPixelSize(qMin(image.height() / 2, 40));
    painter.setFont(font);
    const QRect inner = image.rect().adjusted(4, 4, -5, -5);
    painter.drawRect(inner);
    switch (picture.kind) {
    case standin::RecognitionKind::InlineLatex:
        painter.drawText(inner, Qt::AlignCenter, QStringLiteral("e^(iπ) + 1 = 0"));
        break;
    case standin::RecognitionKind::DisplayLatex:
        painter.drawText(inner, Qt::AlignCenter, QStringLiteral("∫ e^(−x²) dx = √π / 2"));
        break;
    case standin::RecognitionKind::Table: {
        const QStringList cells{"x", "x²", "x³", "1", "1", "1", "2", "4", "8", "3", "9", "27"};
        const int w = inner.width() / 3;
        const int h = inner.height() / 4;
        for (int i = 0; i < cells.size(); ++i) {
            const QRect cell(inner.left() + (i % 3) * w, inner.top() + (i / 3) * h, w, h);
            painter.drawRect(cell);
            painter.drawText(cell, Qt::AlignCenter, cells.at(i));
        }
        break;
    }
    default: {
        // A benzene ring with its two side groups.
        const QPointF centre(inner.center().x(), inner.top() + inner.height() * 0.55);
        const double r = inner.width() * 0.3;
        QPolygonF ring;
        for (int i = 0; i < 6; ++i)
            ring << centre + QPointF(r * std::cos(M_PI / 3 * i + M_PI / 6), r * std::sin(M_PI / 3 * i + M_PI / 6));
        painter.drawPolygon(ring);
        painter.drawLine(ring.at(4), ring.at(4) + QPointF(0, -r));
        painter.drawLine(ring.at(3), ring.at(3) + QPointF(-r * 0.7, r * 0.8));
        break;
    }
    }
    return image;
}

// The cells of a simple tabular (no spans), row by row, as the source
// writes them.
inline QList<QStringList> tabularCells(const QString& tabular)
{
    QList<QStringList> rows;
    QString body = tabular;
    body.remove(QRegularExpression(QStringLiteral("\\\\begin\\{tabular\\}\\{[^}]*\\}|\\\\end\\{tabular\\}")));
    body.remove(QStringLiteral("\\hline"));
    for (const QString& row : body.split(QStringLiteral("\\\\"))) {
        if (row.trimmed().isEmpty())
            continue;
        QStringList cells;
        for (const QString& cell : row.split(QLatin1Char('&')))
            cells << cell.trimmed();
        rows << cells;
    }
    return rows;
}

inline QString joinedRows(const QList<QStringList>& rows, const QString& prefix, const QString& separator,
                   const QString& suffix, const QString& lineEnd)
{
    QStringList lines;
    for (const QStringList& cells : rows)
        lines << prefix + cells.join(separator) + suffix;
    return lines.join(lineEnd);
}

// Captures the picture by the hotkey: the stand-in gets one JPEG of the
// dragged size with the options, and the main window comes forward.
inline void capture(EndToEnd& e2e, const Picture& picture, const QJsonObject& config)
{
    const standin::RecordedRequest request = e2e.captureByHotkey(picture.place);
    QCOMPARE(request.method, QStringLiteral("POST"));
    const standin::RecordedPart* file = request.part(QStringLiteral("file"));
    QVERIFY(file);
    QCOMPARE(file->fileName, QStringLiteral("image.jpg"));
    QCOMPARE(file->contentType, QByteArray("image/jpeg"));
    const QImage jpeg = QImage::fromData(file->data, "JPEG");
    QCOMPARE(jpeg.size(), picture.place.size());
    QCOMPARE(standin::recognitionKindFor(jpeg.size()), picture.kind);
    const standin::RecordedPart* options = request.part(QStringLiteral("options_json"));
    QVERIFY(options);
    const QJsonObject sentOptions = QJsonDocument::fromJson(options->data).object();
    for (auto it = config.begin(); it != config.end(); ++it)
        QCOMPARE(sentOptions.value(QStringLiteral("config")).toObject().value(it.key()), it.value());
    QCOMPARE(sentOptions.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("input_type")).toString(),
             QStringLiteral("crop"));
    QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));
}

// Clicks each row's copy button in turn; every copy must be one of the
// expected texts, and every expected text must come once.
inline void copyEveryRow(EndToEnd& e2e, int rowCount, QList<Expected>& expected, const QString& where,
                         const QString& shown = QString())
{
    QList<EndToEnd::CopyRow> rows = e2e.waitForSettledRows(rowCount, 60000, shown);
    QVERIFY2(rows.size() == rowCount, qPrintable(QStringLiteral("%1: %2 rows, not %3\n%4")
                                                      .arg(where)
                                                      .arg(rows.size())
                                                      .arg(rowCount)
                                                      .arg(e2e.describeWidgets())));
    for (int index = 0; index < rowCount; ++index) {
        // A row below (or above) the area's end is scrolled to with
        // the wheel, as a person would.
        for (int turn = 0; turn < 30 && rows.at(index).copyButton.visibleRect != rows.at(index).copyButton.rect;
             ++turn) {
            // Over a row that is wholly on show, inside the area.
            QPoint over;
            for (const EndToEnd::CopyRow& other : rows)
                if (other.field.onScreen() && (over.isNull() || other.field.visibleRect == other.field.rect))
                    over = other.field.center();
            QVERIFY2(!over.isNull(), qPrintable(where + ": no row on show"));
            const bool below = rows.at(index).copyButton.rect.bottom() > over.y();
            QVERIFY(e2e.wheel(over, below ? 1 : -1));
            rows = e2e.waitForSettledRows(rowCount);
            QCOMPARE(rows.size(), rowCount);
        }
        const EndToEnd::CopyRow row = rows.at(index);
        QVERIFY2(row.copyButton.visibleRect == row.copyButton.rect,
                 qPrintable(where + ": the row showing " + row.field.text + " stays out of view"));
        const QString copied = QString::fromUtf8(e2e.copyWith(row.copyButton.center()));
        QVERIFY2(!copied.isEmpty(), qPrintable(where + ": nothing copied from the row showing " + row.field.text));
        bool known = false;
        for (Expected& entry : expected) {
            if (!entry.seen && entry.matches(copied)) {
                entry.seen = known = true;
                break;
            }
        }
        QVERIFY2(known, qPrintable(QStringLiteral("%1: the row showing \"%2\" copied an unexpected \"%3\"")
                                       .arg(where, row.field.text, copied)));
    }
    for (const Expected& entry : expected)
        QVERIFY2(entry.seen, qPrintable(QStringLiteral("%1: no row copied the %2 %3")
                                            .arg(where, entry.label, entry.value)));
}

// A copy button outside the rows: its text on the clipboard.
inline QString copyByButton(EndToEnd& e2e, const QString& name)
{
    const EndToEnd::Widget button = e2e.waitForWidget(QStringLiteral("push button"), name);
    return button.isNull() ? QString() : QString::fromUtf8(e2e.copyWith(button.center()));
}

inline void copyRenderedPicture(EndToEnd& e2e)
{
    // Clicked where it stays: a window still taking its result's size
    // moves it.
    const EndToEnd::Widget button =
        e2e.waitForSettledWidget(QStringLiteral("push button"), QStringLiteral("^Copy PNG$"));
    QVERIFY(!button.isNull());
    // The page renders the picture first.
    const QByteArray copied = e2e.copyWith(button.center(), QStringLiteral("PNG"), 60000);
    for (const QString& target : {QStringLiteral("PNG"), QStringLiteral("image/png")}) {
        const QByteArray png = target == QLatin1String("PNG") ? copied : e2e.clipboard(target);
        QVERIFY2(png.startsWith("\x89PNG\r\n\x1a\n"), qPrintable(target));
        const QImage image = QImage::fromData(png, "PNG");
        QVERIFY2(!image.isNull() && image.width() > 10 && image.height() > 10, qPrintable(target));
    }
}

inline bool showTab(EndToEnd& e2e, const QString& name)
{
    return e2e.clickWidget(QStringLiteral("page tab"), QStringLiteral("^%1$").arg(name));
}

// The user's delimiters in these flows, other than the defaults, each row
// of its own style; and what the options sent with a picture say of them.
inline utils::ResultFormat chosenFormat()
{
    utils::ResultFormat format;
    format.inlineDelim = 1;
    format.blockDelim = 2;
    format.numberedDelim = 1;
    format.custom = true;
    format.customStart = QStringLiteral("\\begin{gather*}");
    format.customEnd = QStringLiteral("\\end{gather*}");
    return format;
}

inline QJsonObject chosenConfig()
{
    return {{QStringLiteral("math_inline_delimiters"), QJsonArray{"\\(", "\\)"}},
            {QStringLiteral("math_display_delimiters"),
             QJsonArray{"\n\\begin{equation*}\n", "\n\\end{equation*}\n"}}};
}

// Signs the demo user in with the chosen delimiters, shows the pictures
// on the desktop and starts the program.
inline void startWithPictures(EndToEnd& e2e, const QList<Picture>& pictures)
{
    QVERIFY(e2e.isUp());
    e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
    e2e.setSetting(QStringLiteral("ResultFormat"), QVariant::fromValue(chosenFormat()));
    QVERIFY(QDir().mkpath(e2e.home() + QStringLiteral("/Downloads")));
    QImage desktop(e2e.screenSize(), QImage::Format_RGB32);
    desktop.fill(Qt::white);
    {
        QPainter painter(&desktop);
        for (const Picture& picture : pictures)
            painter.drawImage(picture.place.topLeft(), drawPicture(picture));
    }
    QVERIFY(e2e.showOnDesktop(desktop));
    QVERIFY(e2e.start());
}

// Captures the picture and checks every copy of its result: the rows of
// the "OCR" tab, the picture, the buttons of a table and the rows of the
// "Data" tab.
inline void captureAndCopyEverything(EndToEnd& e2e, const Picture& picture)
{
    const standin::RecognitionAnswer answer = standin::recognitionAnswer(picture.kind);
    capture(e2e, picture, chosenConfig());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(showTab(e2e, QStringLiteral("OCR")));
    const utils::ResultFormat format = chosenFormat();

    const QString& latex = answer.latex;
    auto onOwnLines = [&](const QString& open, const QString& close) {
        return open + QLatin1Char('\n') + latex + QLatin1Char('\n') + close;
    };
    QList<Expected> ocr;
    QList<Expected> data;
    int ocrRows = 0;
    int dataRows = 0;
    std::function<void()> afterRows;
    switch (picture.kind) {
    case standin::RecognitionKind::InlineLatex:
    case standin::RecognitionKind::DisplayLatex: {
        ocr << exactly(QStringLiteral("LaTeX"), latex) << exactly(QStringLiteral("text"), answer.text)
            << exactly(QStringLiteral("display LaTeX"),
                       onOwnLines(QStringLiteral("\\begin{equation*}"), QStringLiteral("\\end{equation*}")))
            << exactly(QStringLiteral("numbered LaTeX"),
                       onOwnLines(QStringLiteral("\\begin{align}"), QStringLiteral("\\end{align}")))
            << exactly(QStringLiteral("custom LaTeX"), onOwnLines(format.customStart, format.customEnd));
        ocrRows = 5;
        const bool inlineKind = picture.kind == standin::RecognitionKind::InlineLatex;
        const QStringList tokens =
            inlineKind ? QStringList{"e", "i", "π", "+", "1", "=", "0"}
                       : QStringList{"∫", "0", "∞", "e", "−", "x", "2", "d", "x", "=", "π", "2"};
        data << mathml(QStringLiteral("MS Word MathML"), tokens) << mathml(QStringLiteral("MathML"), tokens)
             << exactly(QStringLiteral("AsciiMath"),
                        inlineKind ? QStringLiteral("e^(i pi)+1=0")
                                   : QStringLiteral("int_0^oo e^(-x^2) d x=sqrt(pi)/2"))
             << svg(QStringLiteral("SVG"));
        dataRows = 4;
        break;
    }
    case standin::RecognitionKind::Table: {
        // The cells as the tabular writes them (none needs quoting
        // in CSV); its columns are centred.
        QList<QStringList> cells = tabularCells(answer.text);
        QCOMPARE(cells.size(), 4);
        const QString tsv = joinedRows(cells, QString(), QStringLiteral("\t"), QString(), QStringLiteral("\n"));
        QList<QStringList> markdown = cells;
        markdown.insert(1, QStringList{":---:", ":---:", ":---:"});
        ocr << exactly(QStringLiteral("text"), answer.text)
            << exactly(QStringLiteral("Markdown table"),
                       joinedRows(markdown, QStringLiteral("| "), QStringLiteral(" | "), QStringLiteral(" |"),
                                  QStringLiteral("\n")));
        ocrRows = 2;
        // The table's own buttons, once its rows are there.
        afterRows = [&e2e, tsv, cells] {
            QCOMPARE(copyByButton(e2e, QStringLiteral("Copy TSV")), tsv);
            // CSV goes to a file: the save dialog proposes "Doc.csv" in the
            // download folder.
            const QString csvFile = e2e.home() + QStringLiteral("/Downloads/Doc.csv");
            QVERIFY(e2e.clickWidget(QStringLiteral("push button"), QStringLiteral("Export CSV")));
            QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^Export CSV$")));
            e2e.screenshot(QStringLiteral("csv-dialog"));
            QVERIFY(e2e.key(QStringLiteral("Return")));
            QVERIFY(e2e.waitFor([&] { return QFile::exists(csvFile); }, 30000, QStringLiteral("Doc.csv")));
            QFile csv(csvFile);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(csv.readAll()),
                     joinedRows(cells, QString(), QStringLiteral(","), QString(), QStringLiteral("\r\n")));
        };
        break;
    }
    case standin::RecognitionKind::Chemistry:
        ocr << exactly(QStringLiteral("text"), answer.text)
            << exactly(QStringLiteral("SMILES"), QStringLiteral("CC(=O)OC1=CC=CC=C1C(=O)O"))
            << Expected{QStringLiteral("MOL"),
                        [](const QString& text) {
                            // Aspirin: 13 heavy atoms, 13 bonds.
                            return text.contains(QStringLiteral("V2000"))
                                   && text.contains(QRegularExpression(QStringLiteral("(?m)^\\s*13 13 ")));
                        },
                        QString()}
            << exactly(QStringLiteral("InChI"),
                       QStringLiteral("InChI=1S/C9H8O4/c1-6(10)13-8-5-3-2-4-7(8)9(11)12/h2-5H,1H3,(H,11,12)"))
            << exactly(QStringLiteral("InChI key"), QStringLiteral("BSYNRYMUTXBXSQ-UHFFFAOYSA-N"));
        ocrRows = 5;
        break;
    default:
        QFAIL("no such picture");
    }
    if (picture.kind == standin::RecognitionKind::InlineLatex
        || picture.kind == standin::RecognitionKind::DisplayLatex)
        QVERIFY(e2e.waitForEquationWindowSettled());
    e2e.screenshot(picture.name + QStringLiteral("-ocr"));
    // The rows fill in after the window shows, at first still
    // those of the result before.
    copyEveryRow(e2e, ocrRows, ocr, picture.name + QStringLiteral(" OCR"), answer.text);
    if (QTest::currentTestFailed())
        return;
    if (afterRows) {
        afterRows();
        if (QTest::currentTestFailed())
            return;
    }
    copyRenderedPicture(e2e);
    if (QTest::currentTestFailed())
        return;
    if (dataRows > 0) {
        QVERIFY(showTab(e2e, QStringLiteral("Data")));
        e2e.screenshot(picture.name + QStringLiteral("-data"));
        copyEveryRow(e2e, dataRows, data, picture.name + QStringLiteral(" Data"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(showTab(e2e, QStringLiteral("OCR")));
    }
}

} // namespace capturekit
