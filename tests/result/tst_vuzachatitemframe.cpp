// Chat rows: the picture row's sizes, a null picture, the three kinds of
// row, the red error text that stays, an answer's maths shown whole, and the
// answer copied as its Markdown source read back by another program.
#include "testmain.h"
#include "viewtestkit.h"
#include "vuzachatitemframe.h"

#include <QLabel>
#include <QTextDocument>

// Makes chat rows through the static create functions of VuzaChatItemFrame and reads the widgets
// back through form(). The rows are created without a parent, so a unique_ptr owns each of them.
// Most are never shown, which is why the checks ask isHidden(), a widget's own flag, and not
// isVisible(), which would be false for all their children.
class TestVuzaChatItemFrame : public QObject
{
    Q_OBJECT

private slots:
    // The longer side becomes 500 and the other keeps the proportion, rounded down: 300 x 900
    // gives 300 * 500 / 900 = 166.7, so 166. The square shows that smaller pictures are enlarged
    // too.
    void pictureSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide") << QSize(1000, 250) << QSize(500, 125);
        QTest::newRow("tall") << QSize(300, 900) << QSize(166, 500);
        QTest::newRow("square") << QSize(400, 400) << QSize(500, 500);
    }

    void pictureSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        QPixmap pixmap(picture);
        pixmap.fill(Qt::darkCyan);
        std::unique_ptr<VuzaChatItemFrame> item(VuzaChatItemFrame::createImageItem(nullptr, pixmap));
        Ui_VuzaChatItemFrame* ui = item->form();
        QCOMPARE(ui->vuzaImage->pixmap(Qt::ReturnByValue).size(), shown);
        QVERIFY(!ui->vuzaImageWidget->isHidden());
        QVERIFY(ui->responseWidget->isHidden());
        QCOMPARE(ui->prompt->maximumWidth(), 0);
        // The static function must agree with the row itself, so that a size worked out without
        // building a row can be relied on.
        QCOMPARE(VuzaChatItemFrame::shownImageSize(picture), shown);
    }

    // QLabel::setPixmap discards the label's text, so "Loading..." is still there only if the null
    // picture was not set over it.
    void nullPictureKeepsLoading()
    {
        std::unique_ptr<VuzaChatItemFrame> item(VuzaChatItemFrame::createImageItem(nullptr, QPixmap()));
        QCOMPARE(item->form()->vuzaImage->text(), QStringLiteral("Loading..."));
        QVERIFY(item->form()->vuzaImage->pixmap(Qt::ReturnByValue).isNull());
    }

    void kindsOfRow()
    {
        std::unique_ptr<VuzaChatItemFrame> prompt(VuzaChatItemFrame::createPromptItem(nullptr, "Why?"));
        QVERIFY(prompt->form()->velquorWidget->isHidden());
        QVERIFY(!prompt->form()->promptWidget->isHidden());
        QCOMPARE(prompt->form()->prompt->text(), QStringLiteral("Why?"));
        std::unique_ptr<VuzaChatItemFrame> answer(VuzaChatItemFrame::createResponseItem(nullptr, "Please wait..."));
        QVERIFY(answer->form()->promptWidget->isHidden());
        QVERIFY(answer->form()->vuzaImageWidget->isHidden());
        QVERIFY(!answer->form()->responseWidget->isHidden());
        QCOMPARE(answer->form()->response->text(), QStringLiteral("Please wait..."));
        // Hiding the button is a separate call after creation; the create function does not take
        // it as an argument.
        answer->setCopyButtonVisible(false);
        QVERIFY(answer->form()->copyBtn->isHidden());
    }

    void redStaysAfterNewText()
    {
        std::unique_ptr<VuzaChatItemFrame> item(VuzaChatItemFrame::createResponseItem(nullptr, "x"));
        item->setErrorText("Send message failed");
        QVERIFY(item->form()->response->styleSheet().contains("color:red"));
        // setResponseText replaces the text only and leaves the style sheet that setErrorText put
        // on the label. A row that once showed an error stays red, so a normal answer needs a
        // fresh row.
        item->setResponseText("another text");
        QCOMPARE(item->form()->response->text(), QStringLiteral("another text"));
        QVERIFY(item->form()->response->styleSheet().contains("color:red"));
    }

    void answersShowTheirMathsWhole_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        // Markdown reads a backslash before a bracket as an escape and would drop it, leaving "(
        // a^{2}...". The row has to protect the delimiters before the label parses them.
        QTest::newRow("inline") << "So \\( a^{2}+b^{2}=c^{2} \\) holds."
                                << "So \\( a^{2}+b^{2}=c^{2} \\) holds.";
        // Between the delimiters, underscores and asterisks would otherwise turn into emphasis and
        // vanish from the formula.
        QTest::newRow("display") << "\\[ x_{1} * y_{2} * z \\]" << "\\[ x_{1} * y_{2} * z \\]";
        QTest::newRow("dollars") << "$a*b*c$ and $$\\frac{1}{2}\\\\ x$$" << "$a*b*c$ and $$\\frac{1}{2}\\\\ x$$";
        QTest::newRow("Markdown around") << "**Answer:** \\(x\\)" << "Answer: \\(x\\)";
        // In a code span Markdown keeps backslashes as they are, so protecting them there as well
        // would show one too many.
        QTest::newRow("code left alone") << "`\\(x\\)` is *LaTeX*" << "\\(x\\) is LaTeX";
        // Two dollar signs do not always enclose maths. Here they are prices, and the escaped
        // asterisk after them is still ordinary Markdown, shown as a bare asterisk.
        QTest::newRow("prices") << "$5 and $6, \\*" << "$5 and $6, *";
    }

    // What the row shows is what Qt makes of the label's Markdown.
    void answersShowTheirMathsWhole()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        std::unique_ptr<VuzaChatItemFrame> item(VuzaChatItemFrame::createResponseItem(nullptr, "Please wait..."));
        item->setResponseText(answer);
        QLabel* label = item->form()->response;
        QCOMPARE(label->textFormat(), Qt::MarkdownText);
        QTextDocument document;
        // label->text() returns the source and not what is painted, so it is parsed a second time
        // to get the visible characters.
        document.setMarkdown(label->text());
        QCOMPARE(document.toPlainText(), shown);
    }

    // The clipboard must hold the text handed to createResponseItem. Whatever the row adds for the
    // label to keep the maths whole must not leak into the copy.
    void copyGivesTheMarkdownSource()
    {
        VuzaChatItemFrame* item = VuzaChatItemFrame::createResponseItem(nullptr, "Use **bold** and \\(x^2\\).");
        std::unique_ptr<VuzaChatItemFrame> owner(item);
        item->show();
        QVERIFY(QTest::qWaitForWindowExposed(item));
        QTest::mouseClick(item->form()->copyBtn, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("Use **bold** and \\(x^2\\)."));
    }
};

VELQUOR_TEST_MAIN(TestVuzaChatItemFrame)
#include "tst_vuzachatitemframe.moc"
