#pragma once

#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// One copyable row of the vuza view: a read-only one-line field with the
// value, a "COPIED" badge inside it and small icon buttons. Copied by value;
// the widgets belong to the parent widget the row was built on.
struct ResultRow
{
    QHBoxLayout* layout = nullptr;
    QLineEdit* lineEdit = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* searchButton = nullptr;
    QLabel* copiedLabel = nullptr;
    int tab = 0;  // 0 "OCR", 1 "Data", 2 "Original"
    int kind = 0; // the row's format, 0 to 19
    bool flagA = false; // the inline LaTeX row and the LaTeX rows in delimiters
    bool flagB = false; // one row of a list of values
    bool noEdit = false;
    QString text; // the whole value; the field may show it shortened

    // The format key of the row's kind; empty outside 0 to 19. The MOL,
    // InChI and InChI-key rows (kind 7) have no key in the list and report
    // the type of their value ("mol", "inchi", "inchi_key").
    QString formatKey() const;

    // The action rows carry nothing to copy.
    bool isActionRow() const { return kind == kDocxRow || kind == kCsvRow; }

    static constexpr int kChemistryValueRow = 7;
    static constexpr int kDocxRow = 9;
    static constexpr int kCsvRow = 16;

    // The type a kind-7 row reports; set by the view when it builds the row.
    QString valueType;

    // Fills the row and builds its widgets on `parent`; the layout has no
    // parent until the caller adds it.
    void makeCopyableLineRow(QWidget* parent, int tab, int kind, const QString& text, bool flagA, bool flagB,
                             bool noEdit);
};

// The 19 format keys in the order the row kinds use them.
const QStringList& resultFormatKeys();

// The text a row's field shows: the value, or its first 1000 characters
// followed by " ..." when it is longer.
QString shownRowText(const QString& value);
