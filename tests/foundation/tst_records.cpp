/*
 * Checks the table of output formats and the records made from a service's JSON: conversions,
 * their downloaded output, PDFs and chat exchanges. Most tests pass a small JSON object to a
 * record's fromJson and compare the fields, expecting a null pointer when the id cannot be used.
 * The other tests call the format lookups directly, or hand a real temporary file to an output
 * record and look at the disk while the record lives and after it is gone. The test class has no
 * fields, so no test depends on what another left behind.
 */
#include "testmain.h"

#include "outputformats.h"
#include "velquorconversion.h"
#include "velquorconversionoutput.h"
#include "velquorpdf.h"
#include "velquorvuzachatmsg.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>
#include <sys/stat.h>

namespace {

// JSON written with single quotes, for readability.
QJsonObject json(const QString& text)
{
    // Every single quote becomes a double quote, so a plain value cannot contain an apostrophe. An
    // escaped one, \', turns into \", which is how the chat tests put JSON inside a JSON string.
    // Text that does not parse, or holds an array, gives an empty object, so a typo in a literal
    // shows up as a record without an id and not as a parse error.
    return QJsonDocument::fromJson(text.toUtf8().replace('\'', '"')).object();
}

} // namespace

// Qt Test runs each private slot as a test and takes a slot ending in _data as the table for the
// slot without that ending, so the two names of a pair must change together.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // --- output-format table

    void formatTable_data()
    {
        // The extension does not lead back to the key: md and vmd are both saved as md, and
        // md.zip, vmd.zip and tex.zip all as zip. The names are distinct, which the lookup from
        // name to key relies on.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("md") << "md"
                            << "Markdown"
                            << "md";
        QTest::newRow("vmd") << "vmd"
                             << "Velquor Markdown"
                             << "md";
        QTest::newRow("md.zip") << "md.zip"
                                << "Markdown (with images)"
                                << "zip";
        QTest::newRow("vmd.zip") << "vmd.zip"
                                 << "Velquor Markdown (with images)"
                                 << "zip";
        QTest::newRow("docx") << "docx"
                              << "DOCX"
                              << "docx";
        QTest::newRow("pptx") << "pptx"
                              << "PowerPoint"
                              << "pptx";
        QTest::newRow("xlsx") << "xlsx"
                              << "XLSX (tables only)"
                              << "xlsx";
        QTest::newRow("tex.zip") << "tex.zip"
                                 << "LaTeX"
                                 << "zip";
        QTest::newRow("html") << "html"
                              << "HTML"
                              << "html";
        QTest::newRow("overleaf") << "overleaf"
                                  << "Overleaf"
                                  << "overleaf";
        QTest::newRow("pdf") << "pdf"
                             << "PDF"
                             << "pdf";
    }

    void formatTable()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(outputFormatExtension(key), extension);
        QCOMPARE(outputFormatName(key), name);
        // pdf has a name and an extension but is not something to convert to. The name "PDF" must
        // therefore give an empty key, and pdf must not count as a known output format, while
        // "DOCX" gives docx and is known.
        const bool convertible = key != QLatin1String("pdf");
        QCOMPARE(outputFormatFromName(name), convertible ? key : QString());
        QCOMPARE(isKnownOutputFormat(key), convertible);
    }

    void unknownFormats()
    {
        // Lookups match the whole text and its case. "zip" fails because it is an extension and
        // not a key, and "md" fails further down because it is a key and not a name. Each failure
        // is an empty string.
        QCOMPARE(outputFormatExtension("MD"), QString());
        QCOMPARE(outputFormatExtension("zip"), QString());
        QCOMPARE(outputFormatExtension(QString()), QString());
        QCOMPARE(outputFormatName("Docx"), QString());
        QCOMPARE(outputFormatFromName("markdown"), QString());
        QCOMPARE(outputFormatFromName("md"), QString());
        QCOMPARE(outputFormatFromName(QString()), QString());
        QVERIFY(!isKnownOutputFormat("PDF"));
    }

    void parsingOutputFormats()
    {
        // An entry survives only if its key is a known output format and its value is a string.
        // That drops pdf, odt and DOCX for their keys, and pptx, html and xlsx for holding a
        // number, a null and an object.
        const QMap<QString, QString> map = parseOutputFormats(
            json("{'docx': 'out/a.docx', 'pdf': 'in/a.pdf', 'pptx': 3, 'html': null, 'xlsx': {},"
                 " 'odt': 'x', 'tex.zip': 'out/a.zip', 'DOCX': 'y'}"));
        // QMap keeps its keys sorted, so the expected list is alphabetical whatever the order in
        // the JSON.
        QCOMPARE(map.keys(), QStringList({"docx", "tex.zip"}));
        QCOMPARE(map.value("docx"), QStringLiteral("out/a.docx"));
        QCOMPARE(map.value("tex.zip"), QStringLiteral("out/a.zip"));
        QVERIFY(parseOutputFormats(QJsonObject()).isEmpty());
    }

    // --- conversion

    void conversionFromServiceObject()
    {
        // Just docx has a usable status here: odt is no known format, the status of pptx is a
        // number, md holds a string where an object is expected, and html has no status. The
        // dropped entries must not keep isCompleted from being true.
        const VelquorConversionPtr c = VelquorConversion::fromJson(
            json("{'id': 'c1', 'conversion_status': {'docx': {'status': 'completed'},"
                 " 'odt': {'status': 'completed'}, 'pptx': {'status': 7}, 'md': 'completed',"
                 " 'html': {'error': 'x'}}, 'output_formats': {'docx': 'c1.docx', 'pdf': 'c1.pdf'}}"));
        QVERIFY(c);
        QCOMPARE(c->id, QStringLiteral("c1"));
        QCOMPARE(c->conversionStatus.keys(), QStringList{"docx"});
        QCOMPARE(c->conversionStatus.value("docx"), QStringLiteral("completed"));
        QCOMPARE(c->outputFormats.keys(), QStringList{"docx"});
        QVERIFY(c->isCompleted());
        QVERIFY(c->isFormatCompleted("docx"));
        QVERIFY(!c->isFormatCompleted("pdf"));
    }

    void conversionWithoutIdIsUnusable_data()
    {
        // The id must be a string with something in it. The first row shows that a completed
        // status does not make up for a missing one.
        QTest::addColumn<QString>("object");
        QTest::newRow("no id") << "{'conversion_status': {'docx': {'status': 'completed'}}}";
        QTest::newRow("empty id") << "{'id': ''}";
        QTest::newRow("numeric id") << "{'id': 5}";
        QTest::newRow("empty object") << "{}";
    }

    void conversionWithoutIdIsUnusable()
    {
        QFETCH(QString, object);
        QVERIFY(!VelquorConversion::fromJson(json(object)));
    }

    void conversionCompletion_data()
    {
        // The two expectations differ: completed looks at the statuses alone, needing at least one
        // and no unfinished one, while docxCompleted looks at one format and also needs its path
        // in output_formats.
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("docxCompleted");
        QTest::newRow("no statuses") << "{'id': 'c', 'conversion_status': {}}" << false << false;
        QTest::newRow("statuses not an object") << "{'id': 'c', 'conversion_status': []}" << false << false;
        // With docx completed and pptx still processing, the conversion as a whole is unfinished,
        // yet its docx can already be used.
        QTest::newRow("one still processing") << "{'id': 'c', 'conversion_status': {'docx': {'status': "
                                                 "'completed'}, 'pptx': {'status': 'processing'}},"
                                                 " 'output_formats': {'docx': 'd'}}"
                                              << false << true;
        // The reverse case: the only status is completed, but with no path for docx there is
        // nothing to fetch.
        QTest::newRow("completed but no output")
            << "{'id': 'c', 'conversion_status': {'docx': {'status': 'completed'}}}" << true << false;
        QTest::newRow("output but not completed") << "{'id': 'c', 'conversion_status': {'docx': {'status': "
                                                     "'error'}}, 'output_formats': {'docx': 'd'}}"
                                                  << false << false;
        QTest::newRow("output without status")
            << "{'id': 'c', 'output_formats': {'docx': 'd'}}" << false << false;
        // The status is compared with its case, so "Completed" counts as unfinished.
        QTest::newRow("status in capitals") << "{'id': 'c', 'conversion_status': {'docx': {'status': "
                                               "'Completed'}}, 'output_formats': {'docx': 'd'}}"
                                            << false << false;
    }

    void conversionCompletion()
    {
        QFETCH(QString, object);
        QFETCH(bool, completed);
        QFETCH(bool, docxCompleted);
        const VelquorConversionPtr c = VelquorConversion::fromJson(json(object));
        QVERIFY(c);
        QCOMPARE(c->isCompleted(), completed);
        QCOMPARE(c->isFormatCompleted("docx"), docxCompleted);
    }

    void conversionOutput()
    {
        // A record without a file answers with a null array and is not valid. An empty download,
        // the first case of the loop below, is valid and has size 0.
        VelquorConversionOutput none;
        QVERIFY(none.readAll().isNull());
        QVERIFY(!none.isValid());
        for (const QByteArray& bytes : {QByteArray(""), QByteArray("PK")}) {
            auto file = std::make_unique<QTemporaryFile>();
            QVERIFY(file->open());
            // The file is handed over still open, with its position behind the bytes just written.
            // For "PK", readAll can return both bytes only if it reads from the start of the file.
            file->write(bytes);
            // The path is taken now because the pointer is null once the file has been moved into
            // the record.
            const QString path = file->fileName();
            {
                // The inner block ends the record's life, so the check after it sees the disk as
                // the destructor left it.
                VelquorConversionOutput output(std::move(file));
                QVERIFY(output.isValid());
                QCOMPARE(output.readAll(), bytes);
                QCOMPARE(output.size(), qint64(bytes.size()));
            }
            // The download goes with its record.
            QVERIFY(!QFile::exists(path));
        }
    }

    // A download is given its name by a rename or not at all: never over a
    // file, never by a copy under the target's name.
    void conversionOutputMovedOnlyByRename_data()
    {
        QTest::addColumn<QString>("where"); // of the target
        QTest::addColumn<bool>("moved");
        QTest::newRow("a free name beside it") << "beside" << true;
        QTest::newRow("a name taken") << "taken" << false;
        // A rename cannot cross file systems, so this move has to fail even though the name is
        // free.
        QTest::newRow("another disk") << "other disk" << false;
    }

    void conversionOutputMovedOnlyByRename()
    {
        QFETCH(QString, where);
        QFETCH(bool, moved);
        QTemporaryDir folder;
        QString target = folder.filePath("result.docx");
        // Declared outside the branch so that the other folder lasts until the end of the test.
        // Inside it, the folder would be deleted before moveTo ran, and the move would fail for
        // want of a folder.
        std::unique_ptr<QTemporaryDir> otherDisk;
        if (where == "taken") {
            QFile taken(target);
            // The file is closed at the end of this branch, so "old" is on disk before the move is
            // tried, and reading it back later proves that it was not overwritten.
            QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("old") == 3);
        } else if (where == "other disk") {
            struct stat here, there;
            // Different st_dev values mean different file systems. Where /dev/shm does not exist,
            // or the temporary folder lies on it too, the case cannot be set up and is skipped,
            // not failed.
            if (::stat(QFile::encodeName(folder.path()).constData(), &here) != 0
                || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
                QSKIP("no second file system at /dev/shm");
            otherDisk = std::make_unique<QTemporaryDir>("/dev/shm/velquor-XXXXXX");
            QVERIFY(otherDisk->isValid());
            target = otherDisk->filePath("result.docx");
        }
        // The download starts in the folder of the first two targets, which puts them on one file
        // system and makes a rename possible.
        auto file = std::make_unique<QTemporaryFile>(folder.filePath(".download-XXXXXX.part"));
        QVERIFY(file->open());
        // These 9 bytes may still be in the file's write buffer, so comparing the content after
        // the move also shows that they reached the disk.
        QCOMPARE(file->write("PK result"), qint64(9));
        const QString downloaded = file->fileName();
        {
            VelquorConversionOutput output(std::move(file));
            QCOMPARE(output.moveTo(target), moved);
            // A successful move takes the file away from the record, which is then no longer
            // valid. After a failed one the record still holds its download, and the file is there
            // until the block ends.
            QCOMPARE(output.isValid(), !moved);
            QCOMPARE(QFile::exists(downloaded), !moved);
        }
        QFile result(target);
        // The free name on the other disk must still be free, without even a partial file. In the
        // other two cases the target exists, holding the new bytes or the old ones.
        if (where == "other disk") {
            QVERIFY(!result.exists());
        } else {
            QVERIFY(result.open(QIODevice::ReadOnly));
            QCOMPARE(result.readAll(), QByteArray(moved ? "PK result" : "old"));
        }
        // Gone with its record unless it was moved.
        QVERIFY(!QFile::exists(downloaded));
    }

    // --- PDF

    void pdfFromServiceObject()
    {
        // The pdf entry of output_formats is the original document, so its path goes into a field
        // of its own and stays out of the outputFormats map. The md entry is dropped because its
        // value is a number.
        const VelquorPDFPtr pdf = VelquorPDF::fromJson(
            json("{'id': 'p1', 'status': 'completed', 'input_file': 'paper.pdf',"
                 " 'output_formats': {'pdf': 'p1/original.pdf', 'docx': 'p1/out.docx', 'md': 2}}"));
        QVERIFY(pdf);
        QCOMPARE(pdf->id, QStringLiteral("p1"));
        QCOMPARE(pdf->status, QStringLiteral("completed"));
        QCOMPARE(pdf->inputFile, QStringLiteral("paper.pdf"));
        QCOMPARE(pdf->pdf, QStringLiteral("p1/original.pdf"));
        QCOMPARE(pdf->outputFormats.keys(), QStringList{"docx"});
        QVERIFY(pdf->isCompleted());
    }

    void pdfEdgeCases()
    {
        QVERIFY(!VelquorPDF::fromJson(json("{'status': 'completed'}")));
        // Only the id is required. An input_file that is a number and a pdf that is null are read
        // as empty strings and do not spoil the record.
        const VelquorPDFPtr pending = VelquorPDF::fromJson(
            json("{'id': 'p2', 'status': 'processing', 'input_file': 3, 'output_formats': {'pdf': null}}"));
        QVERIFY(pending);
        QVERIFY(!pending->isCompleted());
        QVERIFY(pending->inputFile.isEmpty());
        QVERIFY(pending->pdf.isEmpty());
        QVERIFY(pending->outputFormats.isEmpty());
        // A record built by hand has not passed the id check in fromJson, so isCompleted must
        // itself refuse one without an id.
        VelquorPDF noId;
        noId.status = QStringLiteral("completed");
        QVERIFY(!noId.isCompleted());
    }

    // --- chat

    void chatExchange()
    {
        // The query and the answer are strings that hold JSON themselves. In the literal, \\'
        // reaches json() as \' and leaves it as \", so the inner quotes stay escaped. The record
        // keeps the raw bytes and also the type and text found inside them.
        const VelquorVuzaChatMsgPtr m = VelquorVuzaChatMsg::fromJson(
            json("{'id': 'm1', 'query': '{\\'type\\': \\'text\\', \\'data\\': \\'Why x²?\\'}',"
                 " 'answer': '{\\'type\\': \\'text\\', \\'data\\': \\'Because.\\'}',"
                 " 'asked_at': '2024-06-06T10:00:00Z', 'answered_at': 'later'}"));
        QVERIFY(m);
        QCOMPARE(m->id, QStringLiteral("m1"));
        QCOMPARE(m->query, QStringLiteral("{\"type\": \"text\", \"data\": \"Why x²?\"}").toUtf8());
        QCOMPARE(m->queryType, QStringLiteral("text"));
        QCOMPARE(m->queryText, QStringLiteral("Why x²?"));
        QCOMPARE(m->answerType, QStringLiteral("text"));
        QCOMPARE(m->answerText, QStringLiteral("Because."));
        QCOMPARE(m->askedAt, QStringLiteral("2024-06-06T10:00:00Z"));
        // The times are kept as the text that was sent: "later" is no date and still comes through
        // unchanged.
        QCOMPARE(m->answeredAt, QStringLiteral("later"));
    }

    void chatParts_data()
    {
        // The query column is a JSON value as the service would send it; bytes is what the record
        // keeps of it, and type and text are what can be read out of those bytes.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // An object sent directly, and not as a string holding JSON, leaves nothing behind, and so
        // do an array and a null. A number or a boolean is kept as its text, 42 as "42", but has
        // no type.
        QTest::newRow("object, not a text") << "{'type': 'text', 'data': 'x'}" << QByteArray() << ""
                                            << "";
        QTest::newRow("array") << "[1]" << QByteArray() << ""
                               << "";
        QTest::newRow("null") << "null" << QByteArray() << ""
                              << "";
        QTest::newRow("number") << "42" << QByteArray("42") << ""
                                << "";
        QTest::newRow("boolean") << "true" << QByteArray("true") << ""
                                 << "";
        // The type is reported whatever it is, but data is taken as text only when the type is
        // text.
        QTest::newRow("other type keeps no text")
            << "'{\\'type\\': \\'image\\', \\'data\\': \\'x\\'}'"
            << QByteArray("{\"type\": \"image\", \"data\": \"x\"}") << "image"
            << "";
        QTest::newRow("text without data")
            << "'{\\'type\\': \\'text\\'}'" << QByteArray("{\"type\": \"text\"}") << "text"
            << "";
        // A string that does not hold a JSON object still keeps its bytes, with type and text
        // empty.
        QTest::newRow("not JSON") << "'plain words'" << QByteArray("plain words") << ""
                                  << "";
        QTest::newRow("JSON array text") << "'[\\'text\\']'" << QByteArray("[\"text\"]") << ""
                                         << "";
    }

    void chatParts()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QString, text);
        // arg() fills both %1 places with the same value, so each row checks the query and the
        // answer alike.
        const VelquorVuzaChatMsgPtr m = VelquorVuzaChatMsg::fromJson(
            json(QStringLiteral("{'id': 'm', 'query': %1, 'answer': %1}").arg(query)));
        QVERIFY(m);
        QCOMPARE(m->query, bytes);
        QCOMPARE(m->queryType, type);
        QCOMPARE(m->queryText, text);
        QCOMPARE(m->answer, bytes);
        QCOMPARE(m->answerType, type);
        QCOMPARE(m->answerText, text);
    }

    void chatWithoutId()
    {
        QVERIFY(!VelquorVuzaChatMsg::fromJson(json("{'query': 'q'}")));
        // An id alone makes a record, with its other fields left empty.
        const VelquorVuzaChatMsgPtr bare = VelquorVuzaChatMsg::fromJson(json("{'id': 'x'}"));
        QVERIFY(bare);
        QVERIFY(bare->query.isEmpty() && bare->queryType.isEmpty() && bare->askedAt.isEmpty());
    }
};

VELQUOR_TEST_MAIN(TestRecords)
#include "tst_records.moc"
