#pragma once

// What the PDF tests share: the stand-in service with a signed-in user
// whose token the provider holds, an asker that answers every dialog, box
// and menu from the test, a recorder of the addresses opened through the
// desktop services, PDF files on disk, and the independent ZIP reader.

#include "../api/requesttestkit.h"

#include "documentarea.h"
#include "pdfasker.h"
#include "pdfconversionstatus.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "urlrecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <functional>

namespace pdftestkit {

using requesttestkit::LogCapture;

// The stand-in with the provider signed in as its account.
struct PdfStandin : requesttestkit::Standin
{
    bool start()
    {
        if (!Standin::start())
            return false;
        VelquorAPI::Provider::instance()->setToken(token);
        utils::setAuthInfo(account.email, token); // the event log's sign-in
        qRegisterMetaType<PdfConversionStatus>("PdfConversionStatus");
        qRegisterMetaType<DownloadedFile>("DownloadedFile");
        qRegisterMetaType<DownloadedFileWithFormat>("DownloadedFileWithFormat");
        return true;
    }

    void setPolls(int pdfPolls, int conversionPolls, int pageSize = 10)
    {
        auto guard = state.lock();
        auto& area = state.area<standin::DocumentArea>();
        area.pollsUntilPdfCompleted = pdfPolls;
        area.pollsUntilConversionCompleted = conversionPolls;
        area.pageSize = pageSize;
    }

    // Forgets every PDF, conversion and export of the service.
    void clearDocuments()
    {
        auto guard = state.lock();
        auto& area = state.area<standin::DocumentArea>();
        area.pdfs.clear();
        area.conversions.clear();
        area.exports.clear();
        area.pdfEndByFile.clear();
        area.conversionEndByFile.clear();
    }

    // The service's reading of the file, or its conversions, end in this
    // status instead of "completed".
    void endReadingIn(const QString& inputFile, const QString& status)
    {
        auto guard = state.lock();
        state.area<standin::DocumentArea>().pdfEndByFile.insert(inputFile, status);
    }
    void endConversionsIn(const QString& inputFile, const QString& status)
    {
        auto guard = state.lock();
        state.area<standin::DocumentArea>().conversionEndByFile.insert(inputFile, status);
    }

    // A PDF of the account stored on the service, as the upload leaves it;
    // optionally with a finished conversion into these formats.
    QString addPdf(const QString& inputFile, bool completed = true, const QStringList& convertedFormats = {})
    {
        auto guard = state.lock();
        auto& area = state.area<standin::DocumentArea>();
        standin::StoredPdf pdf;
        pdf.id = QStringLiteral("pdf-%1").arg(area.nextSequence);
        pdf.accountId = account.id;
        pdf.inputFile = inputFile;
        pdf.data = "%PDF-1.4\n" + inputFile.toUtf8();
        pdf.status = completed ? QStringLiteral("completed") : QStringLiteral("processing");
        pdf.sequence = area.nextSequence++;
        area.pdfs.insert(pdf.id, pdf);
        if (!convertedFormats.isEmpty()) {
            standin::StoredConversion conversion;
            conversion.id = pdf.id;
            conversion.pdfId = pdf.id;
            conversion.accountId = account.id;
            conversion.filename = inputFile.section(QLatin1Char('.'), 0, -2);
            for (const QString& format : convertedFormats) {
                conversion.status.insert(format, QStringLiteral("completed"));
                conversion.polls.insert(format, 0);
            }
            area.conversions.insert(conversion.id, conversion);
        }
        return pdf.id;
    }

    // "METHOD /path" of every request since the last reset, with ids
    // written as {id}; event-log uploads left out.
    QStringList trace() const
    {
        static const QRegularExpression id(QStringLiteral("/(pdf-\\d+|[0-9a-f]{8}-[0-9a-f-]{27})"));
        QStringList lines;
        for (const standin::RecordedRequest& request : service.requests()) {
            if (request.path == QLatin1String("/v1/logs"))
                continue;
            QString path = request.path;
            path.replace(id, QStringLiteral("/{id}"));
            lines.append(request.method + QLatin1Char(' ') + path);
        }
        return lines;
    }

    void delay(const QString& method, const QString& pattern, int milliseconds, int times = -1)
    {
        standin::Fault fault;
        fault.delayMs = milliseconds;
        fault.times = times;
        service.setFault(method, pattern, fault);
    }
};

// Answers every question from the test; records what was asked.
class FakeAsker : public PdfAsker
{
public:
    struct Asked
    {
        QString kind; // "open", "save", "box", "menu"
        QString caption;
        QString text;
        QString filter;
        Box box;
        QList<MenuEntry> entries;
    };

    QList<Asked> asked;
    std::function<QStringList(const QString& directory)> openAnswer;
    std::function<QString(const QString& proposed)> saveAnswer;
    std::function<int(const Box& box)> boxAnswer;
    std::function<QString(const QList<MenuEntry>& entries)> menuAnswer;

    QStringList openFiles(QWidget*, const QString& caption, const QString& directory, const QString& filter) override
    {
        asked.append({QStringLiteral("open"), caption, directory, filter, Box(), {}});
        return openAnswer ? openAnswer(directory) : QStringList();
    }
    QString saveFile(QWidget*, const QString& caption, const QString& path, const QString& filter) override
    {
        asked.append({QStringLiteral("save"), caption, path, filter, Box(), {}});
        return saveAnswer ? saveAnswer(path) : QString();
    }
    int ask(QWidget*, const Box& box) override
    {
        asked.append({QStringLiteral("box"), box.title, box.text, QString(), box, {}});
        return boxAnswer ? boxAnswer(box) : 0;
    }
    QString chooseFromMenu(QWidget*, const QPoint&, const QList<MenuEntry>& entries) override
    {
        asked.append({QStringLiteral("menu"), QString(), QString(), QString(), Box(), entries});
        return menuAnswer ? menuAnswer(entries) : QString();
    }

    QStringList texts(const QString& kind) const
    {
        QStringList list;
        for (const Asked& question : asked) {
            if (question.kind == kind)
                list.append(question.text);
        }
        return list;
    }

    void clear()
    {
        asked.clear();
        openAnswer = nullptr;
        saveAnswer = nullptr;
        boxAnswer = nullptr;
        menuAnswer = nullptr;
    }
};

// What a test of the PDF windows holds for all its cases: the stand-in,
// the asker answering every question and the recorder of opened addresses,
// installed once and emptied before each case.
struct PdfWindowKit
{
    PdfStandin standin;
    FakeAsker asker;
    UrlRecorder urls;

    bool startKit()
    {
        if (!standin.start())
            return false;
        PdfAsker::setCurrent(&asker);
        urls.install();
        return true;
    }
    void stopKit()
    {
        PdfAsker::setCurrent(nullptr);
        urls.uninstall();
    }
    void resetKit()
    {
        standin.reset();
        standin.clearDocuments();
        asker.clear();
        urls.opened.clear();
    }
};

// A small PDF file with this name in the folder.
inline QString writePdf(const QString& folder, const QString& name, int size = 2000)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("%PDF-1.4\n" + QByteArray(size, 'x'));
    return path;
}

// What the independent ZIP reader (Python's zipfile) finds in an archive.
struct ZipListing
{
    bool ok = false;
    QString error;
    QString comment;
    bool intact = false; // every entry's checksum holds
    QStringList names;
    QList<QByteArray> data;
    QList<bool> utf8Flags;
    QList<bool> stored; // kept as it is, not deflated
};

inline QString pythonPath()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

inline ZipListing readZip(const QString& path)
{
    static const char* const script = R"PY(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    out = {"comment": z.comment.decode("utf-8", "replace"), "intact": bad is None, "entries": []}
    for info in z.infolist():
        out["entries"].append({"name": info.filename, "utf8": bool(info.flag_bits & 0x800),
                               "stored": info.compress_type == zipfile.ZIP_STORED,
                               "data": base64.b64encode(z.read(info)).decode()})
print(json.dumps(out))
)PY";
    ZipListing listing;
    QProcess python;
    python.start(pythonPath(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        listing.error = QString::fromUtf8(python.readAllStandardError());
        return listing;
    }
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    listing.ok = true;
    listing.comment = out.value(QStringLiteral("comment")).toString();
    listing.intact = out.value(QStringLiteral("intact")).toBool();
    for (const QJsonValue& value : out.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        listing.names.append(entry.value(QStringLiteral("name")).toString());
        listing.utf8Flags.append(entry.value(QStringLiteral("utf8")).toBool());
        listing.stored.append(entry.value(QStringLiteral("stored")).toBool());
        listing.data.append(QByteArray::fromBase64(entry.value(QStringLiteral("data")).toString().toLatin1()));
    }
    return listing;
}

// A downloaded result holding these bytes, in a file in the folder (the
// temporary folder when none is given), as a download leaves it.
inline VelquorConversionOutputPtr outputOf(const QByteArray& data, const QString& folder = QString())
{
    auto file = std::make_unique<QTemporaryFile>((folder.isEmpty() ? QDir::tempPath() : folder)
                                                 + QStringLiteral("/.velquor-download-XXXXXX.part"));
    if (!file->open() || file->write(data) != data.size() || !file->flush())
        return nullptr;
    return std::make_shared<VelquorConversionOutput>(std::move(file));
}

// The bytes of a downloaded result.
inline QByteArray bytesOf(const VelquorConversionOutputPtr& output)
{
    return output ? output->readAll() : QByteArray();
}

// The files of a folder, by name.
inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace pdftestkit
