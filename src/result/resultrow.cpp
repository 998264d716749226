/*
 * Builds the widgets of one result row and maps its kind to a format key. The kind and the tab
 * decide which buttons exist: makeCopyableLineRow returns early once a row has all it needs. The
 * field may show a shortened value while the row keeps the whole one, so code that needs the value
 * must read the row's text, not the field.
 */
#include "resultrow.h"

#include "palette.h"
#include "styles.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kShownCharacters = 1000;

QPushButton* makeRowButton(QWidget* parent, const QString& off, const QString& on)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(34, 34);
    // Without a focus policy, a click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(styles::copyButtonStyle());
    QIcon icon;
    icon.addFile(off, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

const QStringList& resultFormatKeys()
{
    // The order is a contract with formatKey(), which indexes by kind; inserting a key shifts the
    // format of the kinds after it.
    static const QStringList keys{"latex",          "text",       "latex_block", "latex_block_numbered",
                                  "latex_block_custom", "smiles", "cxsmiles",    "table-markdown",
                                  "export_to_doc",  "mathmlword", "mathml",      "asciimath",
                                  "svg",            "html",       "tsv",         "csv",
                                  "raw_url",        "markdown_url", "html_url"};
    return keys;
}

QString ResultRow::formatKey() const
{
    if (kind < 0 || kind > 19)
        return QString();
    if (kind == kChemistryValueRow)
        return valueType;
    // Kind 7 has no entry, so later kinds sit one place lower: kind 6 reads index 6 "cxsmiles",
    // kind 9 index 8 "export_to_doc", and kind 19 index 18, the last.
    return resultFormatKeys().at(kind < kChemistryValueRow ? kind : kind - 1);
}

QString shownRowText(const QString& value)
{
    // Exactly 1000 characters stay whole; 1001 are cut to 1000 plus the four of the suffix.
    if (value.size() > kShownCharacters)
        return value.left(kShownCharacters) + QStringLiteral(" ...");
    return value;
}

void ResultRow::makeCopyableLineRow(QWidget* parent, int tab_, int kind_, const QString& text_, bool flagA_,
                                    bool flagB_, bool noEdit_)
{
    tab = tab_;
    kind = kind_;
    flagA = flagA_;
    flagB = flagB_;
    noEdit = noEdit_;
    // Cleared first because the early returns below leave some buttons unbuilt; a null pointer
    // then means the row has no such button.
    copyButton = nullptr;
    editButton = nullptr;
    searchButton = nullptr;

    layout = new QHBoxLayout;
    layout->setSpacing(6);

    lineEdit = new QLineEdit(parent);
    lineEdit->setMinimumSize(0, 39);
    lineEdit->setMaximumSize(16777215, 39);
    lineEdit->setFocusPolicy(Qt::StrongFocus);
    lineEdit->setReadOnly(true);
    styles::setCodeHolderClass(lineEdit);
    lineEdit->setText(shownRowText(text_));
    text = text_;
    // setText leaves the cursor at the end, which would scroll a long value out of view; this
    // shows its beginning.
    lineEdit->setCursorPosition(0);

    // This layout sits inside the field itself: the stretch pushes the badge to the right, 15
    // pixels from the edge, over the text.
    auto* inner = new QHBoxLayout(lineEdit);
    inner->setContentsMargins(0, 0, 15, 0);
    inner->addStretch();
    copiedLabel = new QLabel(QStringLiteral("COPIED"), lineEdit);
    copiedLabel->setFixedSize(50, 20);
    copiedLabel->setAlignment(Qt::AlignCenter);
    copiedLabel->setStyleSheet(QStringLiteral("QLabel {  border: none;  color: %1;  background-color: white;  "
                                              "border-radius: 10px;  font-size: 9px;  font-weight: 600;}")
                                   .arg(styles::BRAND_ACTIVE.name()));
    inner->addWidget(copiedLabel);
    copiedLabel->hide();

    layout->addWidget(lineEdit);
    // An action row ends here with just its field and the hidden badge.
    if (isActionRow())
        return;

    copyButton = makeRowButton(parent, QStringLiteral(":/images/new_design/view_menu_copy.svg"),
                               QStringLiteral(":/images/new_design/view_menu_copy_hover.svg"));
    layout->addWidget(copyButton);
    // Rows outside tab 0 get the copy button only.
    if (tab != 0)
        return;
    if (!noEdit) {
        editButton = makeRowButton(parent, QStringLiteral(":/images/new_design/edit-off.svg"),
                                   QStringLiteral(":/images/new_design/edit-on.svg"));
        layout->addWidget(editButton);
    }
    // A kind 7 row has no search button, but can still have an edit button, as the two conditions
    // are independent.
    if (kind != kChemistryValueRow) {
        searchButton = makeRowButton(parent, QStringLiteral(":/images/new_design/search_off.svg"),
                                     QStringLiteral(":/images/new_design/search_on.svg"));
        layout->addWidget(searchButton);
    }
}
