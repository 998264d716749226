/*
 * Checks the look of line edits: the exact text of the normal and error style sheets, the icon
 * laid out inside a field, and the glow that follows keyboard focus. The glow tests put two fields
 * in a shown, active window and move focus between them, because the effect exists on a field only
 * while it has focus. Enter handling is tested on fields that are not shown, with key events sent
 * straight to them. Each slot builds its own widgets, so the tests share no state.
 */
#include "testmain.h"

#include "focusshadowdrawer.h"
#include "lineeditstyle.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

class TestWidgetStyling : public QObject
{
    Q_OBJECT

private slots:
    void lineEditSheets();
    void lineEditIcon();
    void focusGlow();
    void enterCallsBack();
    void colorChangeRecoloursLiveGlow();
};

void TestWidgetStyling::lineEditSheets()
{
    QCOMPARE(utils::lineEditStyle(),
             QString("QLineEdit { border-width: 1px; border-style: solid; border-color: rgba(125, 130, 156, 0.3); "
                     "border-radius: 5px; background-color: white; font-size: 14px;color: rgb(30, 32, 41); "
                     "padding-left: 35px; padding-right: 35px; }QLineEdit:focus { border-color: #065f5c; }"));
    // Differs from the normal sheet only in its two border colours: the error red also replaces
    // the focus colour, so focusing the field does not hide the error.
    QCOMPARE(utils::lineEditErrorStyle(),
             QString("QLineEdit { border-width: 1px; border-style: solid; border-color: rgb(255, 54, 46); "
                     "border-radius: 5px; background-color: white; font-size: 14px;color: rgb(30, 32, 41); "
                     "padding-left: 35px; padding-right: 35px; }QLineEdit:focus { border-color: rgb(255, 54, 46); }"));
}

void TestWidgetStyling::lineEditIcon()
{
    QLineEdit field;
    utils::addLineEditIcon(&field, ":/logo/logo (256x256).png");
    auto* layout = qobject_cast<QHBoxLayout*>(field.layout());
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->count(), 3);
    // With no spacing, the 3 px gap and the 16 px icon end at 19 px, inside the 35 px left padding
    // the style sheets keep free of text.
    QCOMPARE(layout->itemAt(0)->spacerItem()->sizeHint().width(), 3);
    auto* label = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
    QVERIFY(label);
    QCOMPARE(label->size(), QSize(16, 16));
    QCOMPARE(label->minimumSize(), QSize(16, 16));
    QCOMPARE(label->maximumSize(), QSize(16, 16));
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(layout->itemAt(2)->spacerItem());
    // The trailing spacer takes up the spare width, which holds the fixed-size icon at the left.
    QVERIFY(layout->itemAt(2)->expandingDirections() & Qt::Horizontal);
}

void TestWidgetStyling::focusGlow()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    utils::FocusShadowDrawer drawer(first, &window);
    QCOMPARE(drawer.currentColor(), QColor(0, 147, 255));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window); // no window manager to do it

    // Activating the window may already have focused a field, so focus is moved to the second one
    // to start from a known state.
    second->setFocus();
    QTRY_VERIFY(second->hasFocus());
    QVERIFY(!first->graphicsEffect());

    first->setFocus();
    QTRY_VERIFY(first->graphicsEffect());
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(first->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 10.0);
    QCOMPARE(shadow->offset(), QPointF(0, 0));
    QCOMPARE(shadow->color(), QColor(0, 147, 255));

    // Replacing or clearing a widget's graphics effect deletes the old one, so `shadow` dangles
    // once focus leaves; the QPointer turns null instead.
    QPointer<QGraphicsEffect> removed = shadow;
    second->setFocus();
    QTRY_VERIFY(!first->graphicsEffect());
    QVERIFY(removed.isNull()); // deleted with its removal
}

void TestWidgetStyling::enterCallsBack()
{
    QLineEdit field;
    int calls = 0;
    utils::FocusShadowDrawer drawer(&field, nullptr, [&calls] { ++calls; });
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter);
    QTest::keyClick(&field, Qt::Key_A);
    // Return and the keypad's Enter count, the letter does not: two calls from three keys.
    QCOMPARE(calls, 2);
    QCOMPARE(field.text(), QString("a")); // events are passed on

    QLineEdit plain;
    utils::FocusShadowDrawer noCallback(&plain, nullptr);
    QTest::keyClick(&plain, Qt::Key_Return); // no callback: nothing happens
}

void TestWidgetStyling::colorChangeRecoloursLiveGlow()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    utils::FocusShadowDrawer drawer(field, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window); // no window manager to do it
    field->setFocus();
    QTRY_VERIFY(field->graphicsEffect());

    drawer.setColor(Qt::red);
    // Fetched from the field after setColor(), so the check holds whether the effect was
    // recoloured or replaced.
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(field->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->color(), QColor(Qt::red));

    other->setFocus();
    QTRY_VERIFY(!field->graphicsEffect());
    drawer.setColor(Qt::green); // no glow to recolour, none appears
    QVERIFY(!field->graphicsEffect());
    field->setFocus();
    QTRY_VERIFY(field->graphicsEffect());
    // The colour set while there was no glow is kept for the next one: green, not the earlier red
    // or the default blue.
    QCOMPARE(qobject_cast<QGraphicsDropShadowEffect*>(field->graphicsEffect())->color(), QColor(Qt::green));
}

VELQUOR_TEST_MAIN(TestWidgetStyling)
#include "tst_widgetstyling.moc"
