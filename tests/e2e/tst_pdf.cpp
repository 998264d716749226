// PDF documents as a person converts them: real PDF files made here are
// picked in the converter's file dialog by typing their paths, converted to
// DOCX (one file saved and its folder opened) and then, with a second file,
// to Markdown (both results saved as one archive), leaving the converter for
// the gallery while that run goes on and finding it going on on return; the
// PDF list shows the documents and deleting one there deletes it on the
// service.
#include "endtoend.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace {

// A small PDF of two pages with a title and a line of text on each.
bool writePdf(const QString& path, const QString& title)
{
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int page = 1; page <= 2; ++page) {
        if (page > 1)
            writer.newPage();
        QFont font = painter.font();
        font.setPointSize(20);
        painter.setFont(font);
        painter.drawText(QRect(100, 100, writer.width() - 200, 200), Qt::AlignLeft | Qt::AlignTop, title);
        font.setPointSize(12);
        painter.setFont(font);
        painter.drawText(QRect(100, 400, writer.width() - 200, 200), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Page %1: e^{i\\pi} + 1 = 0").arg(page));
    }
    return painter.end();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first showing widget of this role whose name matches, or null.
EndToEnd::Widget findWidget(const QList<EndToEnd::Widget>& widgets, const QString& role, const QString& pattern)
{
    const QRegularExpression expression(pattern);
    for (const EndToEnd::Widget& widget : widgets)
        if (widget.role == role && !widget.rect.isEmpty()
            && (expression.match(widget.name).hasMatch() || expression.match(widget.description).hasMatch()))
            return widget;
    return {};
}

} // namespace

class TestPdf : public QObject
{
    Q_OBJECT

    // Opens the converter's file dialog, types the file's path into its
    // name field (which has the focus) and confirms; waits until the dialog
    // has gone.
    bool pickInFileDialog(EndToEnd& e2e, const QString& path)
    {
        const QString dialog = QStringLiteral("^Upload PDF");
        if (!e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("Upload or Drag"),
                                  [&] { return !e2e.windows(dialog).isEmpty(); }, QStringLiteral("the file dialog")))
            return false;
        // The field may hold a name the dialog proposes: replaced by the typing.
        if (!e2e.waitForActiveWindow(dialog, 60000) || !e2e.key(QStringLiteral("ctrl+a")) || !e2e.type(path))
            return false;
        e2e.screenshot(QStringLiteral("file-dialog-") + QFileInfo(path).completeBaseName());
        // The name field's completion may take the first Return.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!e2e.key(QStringLiteral("Return")))
                return false;
            if (e2e.waitForNoWindow(dialog, 5000))
                return true;
        }
        return false;
    }

    // Converts the listed files: waits until the row of the new file shows
    // and the converter takes input again (its check for the file on the
    // service has ended), chooses the output format in its box as a
    // keyboard user does (the box opened, the name typed, Return), starts
    // the run, does what `meanwhile` does, and waits for the run's end: the
    // status box says "Completed" with its Close button.
    bool convert(EndToEnd& e2e, const QString& fileName, const QString& format,
                 const std::function<bool()>& meanwhile = nullptr)
    {
        EndToEnd::Widget box;
        if (!e2e.waitFor(
                [&] {
                    const QList<EndToEnd::Widget> all = e2e.widgets();
                    box = findWidget(all, QStringLiteral("combo box"), QStringLiteral(".*"));
                    return !box.isNull() && box.enabled
                           && !findWidget(all, QStringLiteral("label"),
                                          QStringLiteral("^%1$").arg(QRegularExpression::escape(fileName)))
                                   .isNull();
                },
                90000, QStringLiteral("the row of %1 and the format box to take input").arg(fileName)))
            return false;
        if (box.name != format) {
            // The open list is a window of its own.
            const QList<qulonglong> before = e2e.windows(QStringLiteral(".*"));
            if (!e2e.click(box.center()))
                return false;
            if (!e2e.waitFor(
                    [&] {
                        for (qulonglong window : e2e.windows(QStringLiteral(".*")))
                            if (!before.contains(window))
                                return true;
                        return false;
                    },
                    15000, QStringLiteral("the list of formats")))
                return false;
            if (!e2e.type(format) || !e2e.key(QStringLiteral("Return")))
                return false;
        }
        EndToEnd::Widget start;
        if (!e2e.waitFor(
                [&] {
                    const QList<EndToEnd::Widget> all = e2e.widgets();
                    start = findWidget(all, QStringLiteral("push button"), QStringLiteral("^Convert & Download$"));
                    return findWidget(all, QStringLiteral("combo box"), QStringLiteral(".*")).name == format
                           && !start.isNull() && start.enabled;
                },
                60000, QStringLiteral("the format ") + format))
            return false;
        e2e.screenshot(QStringLiteral("converter-") + format);
        // The run asks the service at once.
        const int before = e2e.requests().size();
        if (!e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("^Convert & Download$"),
                                  [&] { return e2e.requests().size() > before; }, QStringLiteral("the run to start")))
            return false;
        if (meanwhile && !meanwhile())
            return false;
        return e2e.waitFor(
            [&] {
                const QList<EndToEnd::Widget> all = e2e.widgets();
                return !findWidget(all, QStringLiteral("label"), QStringLiteral("^Completed$")).isNull()
                       && !findWidget(all, QStringLiteral("push button"), QStringLiteral("^Close$")).isNull();
            },
            120000, QStringLiteral("the run to end"));
    }

    // What the stand-in serves for the output of this format of each PDF
    // the program downloaded, by the PDF's file name.
    QMap<QString, QByteArray> servedOutputs(EndToEnd& e2e, const QString& format)
    {
        QMap<QString, QString> names; // PDF id to its file name
        QByteArray list;
        if (e2e.standinRequest("GET", QStringLiteral("/v1/pdfs"), QByteArray(), &list, EndToEnd::kDemoToken) == 200) {
            for (const QJsonValue& pdf : QJsonDocument::fromJson(list).object().value(QStringLiteral("pdfs")).toArray())
                names.insert(pdf.toObject().value(QStringLiteral("id")).toString(),
                             pdf.toObject().value(QStringLiteral("input_file")).toString());
        }
        const QRegularExpression output(QStringLiteral("^/v1/conversions/([^/]+)/outputs/%1$")
                                            .arg(QRegularExpression::escape(format)));
        QMap<QString, QByteArray> served;
        for (const standin::RecordedRequest& request : e2e.requests(QStringLiteral("GET"))) {
            const QRegularExpressionMatch match = output.match(request.path);
            QByteArray bytes;
            if (match.hasMatch() && e2e.sendAgain(request, &bytes) == 200)
                served.insert(names.value(match.captured(1)), bytes);
        }
        return served;
    }

private slots:
    void convertSaveListAndDelete()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.fakeDesktopOpener());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        // A window large enough for the converter's rows and status box.
        e2e.setSetting(QStringLiteral("LastWinSize"), QRect(300, 120, 900, 800));
        const QString documents = e2e.home() + QStringLiteral("/Documents");
        QVERIFY(QDir().mkpath(documents));
        const QString lecture = documents + QStringLiteral("/lecture.pdf");
        const QString notes = documents + QStringLiteral("/notes.pdf");
        QVERIFY(writePdf(lecture, QStringLiteral("Lecture on Euler's identity")));
        QVERIFY(writePdf(notes, QStringLiteral("Notes on complex numbers")));
        QVERIFY(readFile(lecture).startsWith("%PDF-"));
        QVERIFY(e2e.start());

        // The tray icon opens the main window; its PDF button leads to the
        // list and the list's "Upload PDF" to the converter.
        QVERIFY(e2e.click(e2e.trayIconPosition()));
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));
        QVERIFY(e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("^Convert PDF$"),
                                     [&] { return e2e.activeWindowTitle().endsWith(QLatin1String("PDFs List")); },
                                     QStringLiteral("the PDF list")));
        QVERIFY(e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("^Upload PDF$"),
                                     [&] { return e2e.activeWindowTitle().endsWith(QLatin1String("PDF Converter")); },
                                     QStringLiteral("the converter")));

        // ---- one file to DOCX: saved alone in the download folder, which
        // is then opened.
        QVERIFY(pickInFileDialog(e2e, lecture));
        QVERIFY(convert(e2e, QStringLiteral("lecture.pdf"), QStringLiteral("DOCX")));
        e2e.screenshot(QStringLiteral("converted-docx"));
        const QList<standin::RecordedRequest> checked = e2e.requests(QStringLiteral("GET"), QStringLiteral("/v1/pdfs"));
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.last().query().queryItemValue(QStringLiteral("input_file")), QStringLiteral("lecture.pdf"));

        const QList<standin::RecordedRequest> uploads = e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/pdfs"));
        QCOMPARE(uploads.size(), 1);
        const standin::RecordedPart* file = uploads.first().part(QStringLiteral("file"));
        QVERIFY(file);
        QCOMPARE(file->fileName, QStringLiteral("lecture.pdf"));
        QCOMPARE(file->data, readFile(lecture));
        const QString downloads = e2e.home() + QStringLiteral("/Downloads");
        const QMap<QString, QByteArray> docx = servedOutputs(e2e, QStringLiteral("docx"));
        QCOMPARE(docx.keys(), QStringList{QStringLiteral("lecture.pdf")});
        QVERIFY(!docx.first().isEmpty());
        QCOMPARE(readFile(downloads + QStringLiteral("/lecture.docx")), docx.first());
        QStringList opened = e2e.waitForOpenedAddresses(1);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QUrl(opened.first()).toLocalFile(), downloads);

        // ---- a second file beside it, both to Markdown: one archive with
        // both results, which an independent reader finds whole. While the
        // first conversion is being made (the service takes its time), the
        // user looks at the gallery and comes back through the PDF list's
        // "Upload PDF": the run is going on, with both rows.
        QVERIFY(pickInFileDialog(e2e, notes));
        QVERIFY(e2e.setStandinFault(
            {{"method", "POST"}, {"path", "/v1/conversions"}, {"delay_ms", 20000}, {"times", 1}}));
        const QString titled = QStringLiteral("^%1 - %2$").arg(EndToEnd::kWindowTitle);
        const auto leaveAndComeBack = [&] {
            const bool goingOn = e2e.waitFor([&] { return !e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/conversions")).isEmpty(); },
                               60000, QStringLiteral("the first conversion to be asked for"))
                   && e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Vuzas Gallery$"),
                                                 titled.arg(QStringLiteral("Vuzas Gallery")))
                   && e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Convert PDF$"),
                                                 titled.arg(QStringLiteral("PDFs List")))
                   && e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Upload PDF$"),
                                                 titled.arg(QStringLiteral("PDF Converter")))
                   && e2e.waitFor(
                       [&] {
                           const QList<EndToEnd::Widget> all = e2e.widgets();
                           return !findWidget(all, QStringLiteral("label"), QStringLiteral("^Processing\\.\\.\\.$")).isNull()
                                  && !findWidget(all, QStringLiteral("label"), QStringLiteral("^lecture\\.pdf$")).isNull()
                                  && !findWidget(all, QStringLiteral("label"), QStringLiteral("^notes\\.pdf$")).isNull();
                       },
                       30000, QStringLiteral("the run going on with both rows"));
            e2e.screenshot(QStringLiteral("run-going-on-after-return"));
            return goingOn;
        };
        QVERIFY(convert(e2e, QStringLiteral("notes.pdf"), QStringLiteral("Markdown"), leaveAndComeBack));
        e2e.screenshot(QStringLiteral("converted-markdown"));
        QCOMPARE(e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/pdfs")).size(), 2); // lecture.pdf was reused
        const QStringList archives = QDir(downloads).entryList({QStringLiteral("PDF_Export_*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^PDF_Export_\\d{8}\\.zip$")).match(archives.first()).hasMatch(),
                 qPrintable(archives.first()));
        const QString archive = downloads + QLatin1Char('/') + archives.first();
        QByteArray out;
        QCOMPARE(e2e.run(QStringLiteral("unzip"), {"-t", archive}, &out), 0);
        QVERIFY2(out.contains("No errors detected"), out.constData());
        QCOMPARE(e2e.run(QStringLiteral("unzip"), {"-Z1", archive}, &out), 0);
        QStringList entries = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        entries.sort();
        QCOMPARE(entries, QStringList({QStringLiteral("lecture.md"), QStringLiteral("notes.md")}));
        const QMap<QString, QByteArray> markdown = servedOutputs(e2e, QStringLiteral("md"));
        QCOMPARE(markdown.keys(), QStringList({QStringLiteral("lecture.pdf"), QStringLiteral("notes.pdf")}));
        const QString extracted = e2e.home() + QStringLiteral("/extracted");
        QCOMPARE(e2e.run(QStringLiteral("unzip"), {"-q", archive, "-d", extracted}), 0);
        for (const QString& name : markdown.keys()) {
            QVERIFY(!markdown.value(name).isEmpty());
            QCOMPARE(readFile(extracted + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".md")),
                     markdown.value(name));
        }
        opened = e2e.waitForOpenedAddresses(2);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(QUrl(opened.last()).toLocalFile(), downloads);

        // ---- the PDF list shows both documents; deleting one there
        // deletes it on the service and takes its row away.
        QVERIFY(e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("^Back$"),
                                     [&] { return e2e.activeWindowTitle().endsWith(QLatin1String("PDFs List")); },
                                     QStringLiteral("the PDF list")));
        EndToEnd::Widget remove;
        QVERIFY(e2e.waitFor(
            [&] {
                const QList<EndToEnd::Widget> all = e2e.widgets();
                const EndToEnd::Widget lectureRow = findWidget(all, QStringLiteral("label"), QStringLiteral("^lecture\\.pdf$"));
                if (lectureRow.isNull() || findWidget(all, QStringLiteral("label"), QStringLiteral("^notes\\.pdf$")).isNull())
                    return false;
                // The row's delete button stands on the line of its name.
                for (const EndToEnd::Widget& widget : all)
                    if (widget.role == QLatin1String("push button") && widget.description == QLatin1String("Delete file")
                        && widget.rect.center().y() >= lectureRow.rect.top() - 12
                        && widget.rect.center().y() <= lectureRow.rect.bottom() + 12)
                        remove = widget;
                return !remove.isNull();
            },
            60000, QStringLiteral("both documents on the list")));
        e2e.screenshot(QStringLiteral("pdf-list"));
        QVERIFY(e2e.click(remove.center()));
        QList<standin::RecordedRequest> deleted;
        QVERIFY(e2e.clickWidgetUntil(QStringLiteral("push button"), QStringLiteral("^Delete PDF$"),
                                     [&] { return !(deleted = e2e.requests(QStringLiteral("DELETE"))).isEmpty(); },
                                     QStringLiteral("the deletion")));
        QCOMPARE(deleted.size(), 1);
        QString lectureId;
        for (const standin::RecordedRequest& upload : e2e.requests(QStringLiteral("GET"))) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("^/v1/conversions/([^/]+)/outputs/docx$")).match(upload.path);
            if (match.hasMatch())
                lectureId = match.captured(1);
        }
        QCOMPARE(deleted.first().path, QStringLiteral("/v1/pdfs/") + lectureId);
        QVERIFY(e2e.waitFor(
            [&] {
                const QList<EndToEnd::Widget> all = e2e.widgets();
                return findWidget(all, QStringLiteral("label"), QStringLiteral("^lecture\\.pdf$")).isNull()
                       && !findWidget(all, QStringLiteral("label"), QStringLiteral("^notes\\.pdf$")).isNull();
            },
            60000, QStringLiteral("the deleted row to go")));
        QByteArray list;
        QCOMPARE(e2e.standinRequest("GET", QStringLiteral("/v1/pdfs"), QByteArray(), &list, EndToEnd::kDemoToken), 200);
        const QJsonArray left = QJsonDocument::fromJson(list).object().value(QStringLiteral("pdfs")).toArray();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().toObject().value(QStringLiteral("input_file")).toString(), QStringLiteral("notes.pdf"));
        e2e.screenshot(QStringLiteral("pdf-deleted"));
    }
};

VELQUOR_TEST_MAIN(TestPdf)
#include "tst_pdf.moc"
