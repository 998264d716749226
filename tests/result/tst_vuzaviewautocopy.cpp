// Auto-copy over results of mixed kinds, on the real editor page: after each
// result the clipboard, read back by another process, holds a row of that
// vuza (the remembered one, else the nearest the vuza has, else its first
// result row), and only the user's choices (a click, a key, a copy button)
// are remembered: a fallback stays with the vuza it was made for.
#include "imagecreator.h"
#include "rowmemory.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "signedinview.h"
#include "testmain.h"
#include "webviewwrapper.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QLineEdit>

namespace {

const QString kFormulaLatex = QStringLiteral("a^{2}+b^{2}=c^{2}");
const QString kFormulaText = QStringLiteral("Sides $a^{2}+b^{2}=c^{2}$");
const QString kTable = QStringLiteral(
    "\\begin{tabular}{|l|r|}\\hline City & Kelvin \\\\ \\hline Oslo & 270 \\\\ \\hline Lima & 291 \\\\ \\hline"
    "\\end{tabular}");
const QString kMolecule = QStringLiteral("```smiles\nCC(=O)OC1=CC=CC=C1C(=O)O\n```");
const QString kWords = QStringLiteral("Plain words without any mathematics.");

enum class Kind { Formula, Molecule, Table, Words };

} // namespace

class TestVuzaViewAutocopy : public QObject
{
    Q_OBJECT

private:
    SignedInView kit;
    VuzaViewFrame* view = nullptr;
    Ui_LatexResultDialog* ui = nullptr;
    int serial = 0;
    int copiesSinceShown = 0; // clipboard changes since the last result was shown

    // A new result of that kind, shown as the main window shows one; true
    // once the view is done with it (formats in, the row restored).
    bool showNew(Kind kind)
    {
        ++serial;
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("auto-%1").arg(serial, 3, 10, QChar('0')),
                                                  1767225600 + serial, 1767225600 + serial);
        vuza->confidence = 0.9;
        switch (kind) {
        case Kind::Formula:
            vuza->latex = kFormulaLatex;
            vuza->text = kFormulaText;
            break;
        case Kind::Molecule:
            vuza->text = kMolecule;
            break;
        case Kind::Table:
            vuza->latex = kTable;
            vuza->text = kTable;
            break;
        case Kind::Words:
            vuza->text = kWords;
            break;
        }
        kit.history->addVuza(vuza, true);
        copiesSinceShown = 0;
        view->showVuza(vuza);
        return QTest::qWaitFor([&] { return view->currentVuzaId() == vuza->id && view->hasFormatsReceived()
                                            && !view->resultBridge()->isBusy() && !view->isRestoringRow(); },
                               60000);
    }

    // The text of the shown vuza's data row of `kind`.
    QString dataRowText(int kind) const
    {
        const ResultRow* row = rowOfKind(view->dataRowList(), kind);
        return row ? row->text : QStringLiteral("(no data row of kind %1)").arg(kind);
    }

    // The clipboard comes to hold `text`, as another program reads it.
    static bool copied(const QString& text)
    {
        if (!QTest::qWaitFor([&] { return QApplication::clipboard()->text() == text; }, 30000)) {
            qWarning().noquote() << "clipboard:" << QApplication::clipboard()->text().left(200) << "\nwanted:"
                                 << text.left(200);
            return false;
        }
        return QString::fromUtf8(readClipboard()) == text;
    }

    // The clipboard comes to hold the rendered result as a picture.
    static bool copiedPicture()
    {
        return QTest::qWaitFor([] { return readClipboard(QStringLiteral("image/png")).startsWith("\x89PNG\r\n"); },
                               60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kit.start(QStringLiteral("autocopy@velquor.example"), 60000, utils::editorPageUrl()));
        view = kit.host->view;
        ui = view->form();
        view->setCopiedTimeout(60000);
        settings::kAutocopyVuza.setValue(true);
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++copiesSinceShown; });
    }

    void cleanupTestCase() { kit.stop(); }

    void init()
    {
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        utils::setLastSelectedRows(utils::ROW_MEMORY());
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // A fresh home: the remembered "OCR" row is the TSV copy. A formula has
    // no TSV and copies its MS-Word MathML, a molecule has neither and
    // copies its picture; neither fallback is remembered, so the formula
    // after the molecule copies its MathML again, and a table its TSV.
    void fallbacksAreNotRemembered()
    {
        const utils::ROW_MEMORY remembered = utils::lastSelectedRows();

        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10)));
        QCOMPARE(copiesSinceShown, 1);
        QVERIFY(utils::lastSelectedRows() == remembered);

        QVERIFY(showNew(Kind::Molecule));
        QVERIFY(ui->but_copy_tsv->isHidden() && ui->but_copy_mathml_word->isHidden());
        QVERIFY(copiedPicture());
        QCOMPARE(copiesSinceShown, 1);
        QVERIFY(utils::lastSelectedRows() == remembered);

        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10)));
        QCOMPARE(copiesSinceShown, 1);

        QVERIFY(showNew(Kind::Table));
        QVERIFY(copied(dataRowText(15)));
        QCOMPARE(copiesSinceShown, 1);

        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10)));
        QCOMPARE(copiesSinceShown, 1);
        QVERIFY(utils::lastSelectedRows() == remembered);
    }

    // The keys step on from the row auto-copy selected, and a step is the
    // user's choice.
    void keysStepOnFromTheFallback()
    {
        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10))); // the selection index 1, in place of 0
        view->nextRow();
        QVERIFY(copiedPicture()); // index 2
        QCOMPARE(utils::lastSelectedRows().resultRow, 2);
    }

    // The user takes the formula's LaTeX row, then copies one table's TSV
    // with its button: tables copy their TSV from then on, and formulas
    // (which have none) keep the LaTeX row the user took for them.
    void tsvOfATableLeavesFormulasTheirRow()
    {
        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10)));
        const QString latexRow = view->resultRows().at(0).text;
        QCOMPARE(latexRow, kFormulaLatex);
        QTest::mouseClick(view->resultRows().at(0).copyButton, Qt::LeftButton);
        QVERIFY(copied(latexRow));
        QCOMPARE(utils::lastSelectedRows().resultRow, 3);

        QVERIFY(showNew(Kind::Table));
        QVERIFY(copied(view->resultRows().at(0).text));
        QTest::mouseClick(ui->but_copy_tsv, Qt::LeftButton);
        const QString tsv = dataRowText(15);
        QVERIFY(copied(tsv));
        QCOMPARE(utils::lastSelectedRows().resultRow, 0);

        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(latexRow));
        QVERIFY(showNew(Kind::Table));
        QVERIFY(copied(tsv));
        QVERIFY(showNew(Kind::Molecule));
        QVERIFY(copied(view->resultRows().at(0).text));
        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(latexRow));
        QCOMPARE(utils::lastSelectedRows().resultRow, 0);
    }

    // A result whose auto-copy takes its picture has the picture drawing
    // already when its render is handed over, not after its rows; it is
    // copied once. A result that copies a row has no picture drawn.
    void pictureDrawnAheadOnlyWhenCopied()
    {
        QSignalSpy pictures(view->renderer()->bridge(), &WebViewWrapper::resultApplied);
        int handedOver = 0;
        bool drawingWhenHandedOver = false;
        QObject watch;
        connect(view->resultBridge(), &WebViewWrapper::resultApplied, &watch, [&] {
            if (handedOver++ == 0)
                drawingWhenHandedOver = view->renderer()->isDrawing() || !pictures.isEmpty();
        });

        QVERIFY(showNew(Kind::Molecule));
        QVERIFY(copiedPicture());
        QCOMPARE(copiesSinceShown, 1);
        QVERIFY(drawingWhenHandedOver);

        QVERIFY(!view->renderer()->isDrawing());
        pictures.clear();
        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(dataRowText(10)));
        QCOMPARE(copiesSinceShown, 1);
        QCOMPARE(pictures.count(), 0);
        QVERIFY(!view->renderer()->isDrawing());
    }

    // The "Data" tab last used: every result puts a row of its own on the
    // clipboard, the remembered data row where the vuza has it, and the
    // remembered row outlives the results that lack it.
    void dataTabCopiesARowOfEveryResult()
    {
        settings::kLastTabName.setValue(QStringLiteral("Data"));

        // The remembered row, "Open DOCX", copies nothing: the row under it.
        QVERIFY(showNew(Kind::Formula));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_data);
        QVERIFY(copied(dataRowText(10)));
        QCOMPARE(utils::lastSelectedRows().dataRow, 0);
        // The user takes the MathML row.
        int mathmlRow = 0;
        while (mathmlRow < view->dataRowList().size() && view->dataRowList().at(mathmlRow).kind != 11)
            ++mathmlRow;
        QVERIFY(mathmlRow < view->dataRowList().size());
        const ResultRow* mathml = &view->dataRowList().at(mathmlRow);
        QTest::mouseClick(mathml->lineEdit, Qt::LeftButton);
        const QString mathmlText = mathml->text;
        QVERIFY(copied(mathmlText));
        QCOMPARE(utils::lastSelectedRows().dataRow, mathmlRow);

        // A molecule's data rows copy nothing: its first result row.
        QVERIFY(showNew(Kind::Molecule));
        QVERIFY(copied(view->resultRows().at(0).text));
        QCOMPARE(copiesSinceShown, 1);

        QVERIFY(showNew(Kind::Formula));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_data);
        QVERIFY(copied(mathmlText));
        QCOMPARE(copiesSinceShown, 1);

        // Words have no "Data" tab at all.
        QVERIFY(showNew(Kind::Words));
        QVERIFY(ui->tab_scanResult->indexOf(ui->tab_data) < 0);
        QVERIFY(copied(kWords));
        QCOMPARE(copiesSinceShown, 1);

        // The tab the words left is not the formula's: one copy, its own.
        QVERIFY(showNew(Kind::Formula));
        QVERIFY(copied(mathmlText));
        QCOMPARE(copiesSinceShown, 1);
        QCOMPARE(utils::lastSelectedRows().dataRow, mathmlRow);
        QCOMPARE(settings::kLastTabName.value(), QStringLiteral("Data"));
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewAutocopy)
#include "tst_vuzaviewautocopy.moc"
