// Result rows: which buttons each kind gets on each tab, the format key it
// reports, the shortened field and the hidden badge; the three forms of the
// result view and its pop-ups build with the names the view relies on.
#include "resultrow.h"
#include "testmain.h"
#include "ui_HelpTip.h"
#include "ui_LatexResultDialog.h"
#include "ui_ToolTip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

// Builds one ResultRow at a time on a bare parent widget and checks the fields that
// makeCopyableLineRow fills in, then sets up the three forms on plain widgets. The table slots
// feed the slot of the same name without "_data", which Qt Test runs once per table row. The row's
// layout is not installed on the parent, so the tests that build a row delete it themselves, while
// the widgets go with the parent.
class TestResultRow : public QObject
{
    Q_OBJECT

private slots:
    // The "buttons" letters do double duty: each letter stands for a button that must exist, and
    // their number gives the expected layout count. "ces" means three buttons and four layout
    // items.
    void buttonsAndKeys_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("noEdit");
        QTest::addColumn<QString>("valueType");
        QTest::addColumn<QString>("buttons"); // c copy, e edit, s search
        QTest::addColumn<QString>("key");

        QTest::newRow("latex on OCR") << 0 << 0 << false << QString() << "ces" << "latex";
        QTest::newRow("text on OCR") << 0 << 1 << false << QString() << "ces" << "text";
        QTest::newRow("display") << 0 << 2 << false << QString() << "ces" << "latex_block";
        QTest::newRow("numbered") << 0 << 3 << false << QString() << "ces" << "latex_block_numbered";
        QTest::newRow("custom") << 0 << 4 << false << QString() << "ces" << "latex_block_custom";
        QTest::newRow("smiles") << 0 << 5 << false << QString() << "ces" << "smiles";
        QTest::newRow("cxsmiles") << 0 << 6 << false << QString() << "ces" << "cxsmiles";
        // Kind 7 alone does not settle the key: these three rows differ only in valueType, and the
        // key follows it. The buttons stay "ce" in all three, without a search button.
        QTest::newRow("mol") << 0 << 7 << false << "mol" << "ce" << "mol";
        QTest::newRow("inchi") << 0 << 7 << false << "inchi" << "ce" << "inchi";
        QTest::newRow("inchi key") << 0 << 7 << false << "inchi_key" << "ce" << "inchi_key";
        QTest::newRow("markdown table, no edit") << 0 << 8 << true << QString() << "cs" << "table-markdown";
        QTest::newRow("open docx") << 1 << 9 << false << QString() << "" << "export_to_doc";
        QTest::newRow("mathml word") << 1 << 10 << false << QString() << "c" << "mathmlword";
        QTest::newRow("mathml") << 1 << 11 << false << QString() << "c" << "mathml";
        QTest::newRow("asciimath") << 1 << 12 << false << QString() << "c" << "asciimath";
        QTest::newRow("svg") << 1 << 13 << false << QString() << "c" << "svg";
        QTest::newRow("html") << 1 << 14 << false << QString() << "c" << "html";
        QTest::newRow("tsv") << 1 << 15 << false << QString() << "c" << "tsv";
        QTest::newRow("export csv") << 1 << 16 << false << QString() << "" << "csv";
        QTest::newRow("image url") << 2 << 17 << false << QString() << "c" << "raw_url";
        QTest::newRow("markdown url") << 2 << 18 << false << QString() << "c" << "markdown_url";
        QTest::newRow("html url") << 2 << 19 << false << QString() << "c" << "html_url";
        // Kinds used above, now on another tab: kind 0 drops from "ces" to "c" and kind 7 from
        // "ce" to "c", yet their keys are unchanged. Buttons depend on tab and kind together, the
        // key does not depend on the tab.
        QTest::newRow("latex on Data") << 1 << 0 << false << QString() << "c" << "latex";
        QTest::newRow("kind 7 on Original") << 2 << 7 << false << "mol" << "c" << "mol";
        // Values just past either end of the kinds 0 to 19. The key must come back empty instead
        // of reading outside a table, and on tab 0 the row still gets all three buttons.
        QTest::newRow("outside the table") << 0 << 20 << false << QString() << "ces" << "";
        QTest::newRow("negative") << 0 << -1 << false << QString() << "ces" << "";
    }

    void buttonsAndKeys()
    {
        QFETCH(int, tab);
        QFETCH(int, kind);
        QFETCH(bool, noEdit);
        QFETCH(QString, valueType);
        QFETCH(QString, buttons);
        QFETCH(QString, key);

        QWidget parent;
        ResultRow row;
        row.makeCopyableLineRow(&parent, tab, kind, QStringLiteral("value"), true, false, noEdit);
        // Set after the row is built because makeCopyableLineRow takes no such argument. The key
        // is therefore worked out when formatKey() is called, not when the row is made.
        row.valueType = valueType;
        QCOMPARE(row.tab, tab);
        QCOMPARE(row.kind, kind);
        QCOMPARE(row.formatKey(), key);
        QCOMPARE(bool(row.copyButton), buttons.contains('c'));
        QCOMPARE(bool(row.editButton), buttons.contains('e'));
        QCOMPARE(bool(row.searchButton), buttons.contains('s'));
        // The field takes one place and the buttons the rest, so "ce" gives 1 + 2 = 3. The badge
        // is a child of the field and must not be counted here.
        QCOMPARE(row.layout->count(), 1 + buttons.size());
        QCOMPARE(row.lineEdit->parentWidget(), &parent);
        QVERIFY(row.lineEdit->isReadOnly());
        // Equal minimum and maximum pin the field's height, so a layout can stretch it in width
        // only.
        QCOMPARE(row.lineEdit->minimumHeight(), 39);
        QCOMPARE(row.lineEdit->maximumHeight(), 39);
        // The field can take the keyboard focus while the buttons below refuse it, so a click on a
        // button leaves the focus where it was.
        QCOMPARE(row.lineEdit->focusPolicy(), Qt::StrongFocus);
        QVERIFY(row.copiedLabel->isHidden());
        QCOMPARE(row.copiedLabel->text(), QStringLiteral("COPIED"));
        QCOMPARE(row.copiedLabel->parentWidget(), row.lineEdit);
        for (QPushButton* button : {row.copyButton, row.editButton, row.searchButton}) {
            // A button the kind does not get is a null pointer. Its absence was already compared
            // above, so it is skipped here.
            if (!button)
                continue;
            QCOMPARE(button->size(), QSize(34, 34));
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QCOMPARE(button->parentWidget(), &parent);
        }
        // Without a parent nothing else frees the layout, hence the delete. Deleting a layout
        // leaves its widgets alone; those belong to the parent widget.
        QVERIFY(row.layout->parent() == nullptr);
        delete row.layout;
    }

    void defaultRow()
    {
        const ResultRow row;
        // A row that was never built holds null pointers, not stray ones, so code may test them
        // before use.
        QVERIFY(!row.layout && !row.lineEdit && !row.copyButton && !row.editButton && !row.searchButton &&
                !row.copiedLabel);
        QCOMPARE(row.tab, 0);
        QCOMPARE(row.kind, 0);
        QVERIFY(!row.flagA && !row.flagB && !row.noEdit);
        QVERIFY(row.text.isEmpty());
    }

    void longValues_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        // The limit is 1000 characters, inclusive. One more and the field gets the first 1000 plus
        // the four characters of " ...", which makes 1004.
        QTest::newRow("1000 whole") << 1000 << 1000;
        QTest::newRow("1001 shortened") << 1001 << 1004;
        QTest::newRow("empty") << 0 << 0;
    }

    void longValues()
    {
        QFETCH(int, length);
        QFETCH(int, shown);
        // Letters run from a to z and round again, so neighbouring characters differ and a cut in
        // the wrong place shows up when the texts are compared. One repeated letter would hide it.
        QString value;
        for (int i = 0; i < length; ++i)
            value.append(QChar('a' + i % 26));
        QWidget parent;
        ResultRow row;
        row.makeCopyableLineRow(&parent, 0, 1, value, false, false, false);
        // Only the field is shortened. The row keeps the whole value in text.
        QCOMPARE(row.text, value);
        QCOMPARE(row.lineEdit->text().size(), shown);
        if (length > 1000)
            QCOMPARE(row.lineEdit->text(), value.left(1000) + " ...");
        // QLineEdit::setText leaves the cursor at the end, which would scroll a long value to its
        // tail. At 0 the field shows the beginning.
        QCOMPARE(row.lineEdit->cursorPosition(), 0);
        delete row.layout;
    }

    void formsBuild()
    {
        QWidget view;
        Ui_LatexResultDialog form;
        // Plain widgets are enough here: setupUi fills whatever widget it is given and also names
        // it, which the objectName checks rely on.
        form.setupUi(&view);
        QCOMPARE(view.objectName(), QStringLiteral("LatexResultDialog"));
        QCOMPARE(form.tab_scanResult->count(), 5);
        const QStringList titles{"OCR", "Data", "Original", "Solver", "VuzaChat"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(form.tab_scanResult->tabText(i), titles[i]);
        QCOMPARE(form.tab_scanResult->currentIndex(), 0);
        QCOMPARE(form.stackLoading->currentIndex(), 0);
        QCOMPARE(form.solverWidget->currentIndex(), 1);
        QCOMPARE(form.conf_stack->currentIndex(), 1);
        QCOMPARE(form.lb_index->text(), QStringLiteral("0 / 0"));
        QCOMPARE(form.lb_origin_image->text(), QStringLiteral("ORIGINAL"));
        QCOMPARE(form.but_first->toolTip(), QStringLiteral("First Dize"));
        QCOMPARE(form.but_take_vuza->toolTip(), QStringLiteral("Create Dize from screenshot"));
        QCOMPARE(form.but_copy_tsv->text(), QStringLiteral(" Copy TSV    "));
        QCOMPARE(form.edit_query->placeholderText(), QStringLiteral("Ask anything..."));
        // The marker has the form QString::arg fills in. setupUi must leave it in place, or a
        // later arg() would have nothing to replace.
        QVERIFY(form.edit_query->styleSheet().contains("%1"));
        // The tab character is part of the compared text, so tidying the white space in the form's
        // style sheet fails this check.
        QVERIFY(form.tab_scanResult->styleSheet().contains("font-size: \t10px"));
        QCOMPARE(form.label_3->text(), QStringLiteral("Check the internet connection and try again."));
        QCOMPARE(form.but_recog_again->text(), QStringLiteral("Try again"));
        QVERIFY(form.but_thumbs_up->isCheckable());
        QCOMPARE(form.latexresult_widget->layout(), form.latexresult_widget_layout);
        QCOMPARE(form.scrollAreaWidgetContents->layout(), form.scrollAreaLayout);
        // These are looked up by object name at run time, so a rename in the form would still
        // compile and only fail here.
        QVERIFY(view.findChild<QWidget*>("vuzaChatScrollAreaWidgetContents"));
        QVERIFY(view.findChild<QWidget*>("vuzaChatHeader"));
        QVERIFY(view.findChild<QWidget*>("vuzaChatFooter"));
        QVERIFY(!form.but_send_message->icon().isNull());

        QWidget help;
        Ui_HelpTip helpForm;
        helpForm.setupUi(&help);
        QCOMPARE(helpForm.label->text(), QStringLiteral("Solution Content Formatting"));
        for (QLabel* label : {helpForm.label_2, helpForm.label_3, helpForm.label_4}) {
            // As with the query field above, the texts stay templates after setupUi. The labels
            // open their links themselves, without a slot for linkActivated.
            QVERIFY(label->text().contains("%1"));
            QVERIFY(label->text().contains(".example"));
            QVERIFY(label->openExternalLinks());
        }

        QWidget tip;
        Ui_ToolTip tipForm;
        tipForm.setupUi(&tip);
        QCOMPARE(tip.objectName(), QStringLiteral("ToolTip"));
        QVERIFY(tipForm.label->text().isEmpty());
    }
};

VELQUOR_TEST_MAIN(TestResultRow)
#include "tst_resultrow.moc"
