#pragma once

#include "pdfconversionstatus.h"
#include "pdfrunsummary.h"

#include <QDate>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class PdfConverterItemFrame;

namespace Ui {
class PdfConverterFrame;
}

// The "Convert PDF" page: the user collects local PDFs as rows (dropped or
// chosen in a file dialog), picks one output format and presses "Convert &&
// Download". The rows run one at a time in list order under one progress
// bar; once no row runs any more, the results are saved at once: one file as
// it is, several as one ZIP archive.
class PdfConverterFrame : public QFrame
{
    Q_OBJECT

public:
    // The format keys of the combo box's items, in item order.
    static const QStringList kFormatKeys;

    explicit PdfConverterFrame(QWidget* parent = nullptr);
    ~PdfConverterFrame() override;

    void addFiles(const QStringList& paths);
    bool isAnyRowBusy() const;
    // Each time the page is shown: the rows of an ended run make way for a
    // new one; a run going on keeps its rows and goes on.
    void emptyUnlessRunning();

    // The rows in display order.
    QList<PdfConverterItemFrame*> items() const { return rows; }

    // Test seams: the rows' re-poll interval and upload time-out (0 keeps
    // the request's own), and today's date for the archive's name.
    void setRepollInterval(int milliseconds);
    void setUploadTransferTimeout(int milliseconds);
    void setCurrentDateSource(std::function<QDate()> source);

signals:
    void takeVuza();
    void uploadVuza();
    void drawVuza();
    void createTextVuza();
    void showVuzaList();
    void convertPDF();
    void showSettingsMenu(QPoint pos);
    void maxLimitError(QString errorId);

public slots:
    void onUploadFileClicked();
    void onClearFileClicked();
    void onRemoveAllClicked();
    void onFileItemStatusChanged(PdfConversionStatus status);
    void onProgressChanged(int progress);
    void onConvertAndDownloadClicked();
    void onConversionStatusCloseClicked();
    void onSelectFormatComboBoxCurrentIndexChanged();
    void onFileDownloaded(const DownloadedFile& file);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onSettingsButtonClicked();
    void runQueue();
    void updateConversionStatus();
    void resetRows();
    // One result delivered by its row, waiting for the save of the run.
    struct Delivered
    {
        QPointer<PdfConverterItemFrame> row;
        DownloadedFile file;
    };

    // Each returns whether the result reached the disk; a row whose result
    // did not says so and offers to save it again.
    bool saveSingleFile(const Delivered& delivered, const QString& format);
    void saveAllAsZip(const QList<Delivered>& files, const QString& format);
    void onSaveAgainClicked();
    PdfRunSummary runSummary() const;

    std::unique_ptr<Ui::PdfConverterFrame> ui;
    QList<PdfConverterItemFrame*> rows;
    QList<PdfConverterItemFrame*> queue;
    QString format;
    QSet<QString> runFiles;
    QList<Delivered> downloadedFiles;

    int repollIntervalMs = 0;
    int uploadTransferTimeoutMs = 0;
    std::function<QDate()> currentDate;
};
