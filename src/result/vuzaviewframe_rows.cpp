// The vuza view's copyable rows: building the rows of the OCR, Data and
// Original tabs, selecting and copying a row (by click, keys or the memory of
// the last row), the "COPIED" badges and the copy event sent to the service.

#include "vuzaviewframe.h"

#include "apihandler.h"
#include "equations.h"
#include "imagecreator.h"
#include "palette.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "styles.h"
#include "vuzascontroller.h"
#include "vuzaviewframe_p.h"
#include "vuzaviewrules.h"
#include "webviewwrapper.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

using namespace vuzaviewframe;

namespace {

// How long (in 100 ms ticks) the remembered row waits for formats once the
// result view rendered.
constexpr int kRowRestoreIdleTicks = 20;

} // namespace

// Both places need the value: showBadge starts the timer with copiedTimeout, and setInterval
// covers a timer already running, which Qt restarts with the new interval. A badge on show
// therefore gets the full new time from this moment.
void VuzaViewFrame::setCopiedTimeout(int milliseconds)
{
    copiedTimeout = milliseconds;
    copiedTimer->setInterval(milliseconds);
}

QString VuzaViewFrame::delimiterText(int kind) const
{
    return vuzaview::delimiterText(kind, resultFormat);
}

// The style depends on a row's place in its run: the first gets the start flag and the last the
// end flag. In a run of three the flags are (true, false), (false, false) and (false, true); a
// single row gets both, and an empty run does nothing.
void VuzaViewFrame::styleRun(const QList<ResultRow*>& run)
{
    for (int i = 0; i < run.size(); ++i)
        run[i]->lineEdit->setStyleSheet(styles::resultLineEditStyle(i == 0, i == run.size() - 1));
}

// Builds a heading with its rows below it and returns the section, which the caller must still add
// to a layout. The row widgets, and `help` if given, become children of the section, so deleting
// the section deletes them too and leaves the pointers held in the ResultRow lists dangling.
QWidget* VuzaViewFrame::sectionWidget(QWidget* parent, const QString& heading, const QList<ResultRow*>& rows,
                                      const QMargins& margins, QPushButton* help)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("section"));
    auto* outer = new QHBoxLayout(section);
    outer->setContentsMargins(margins);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new QLabel(heading, section);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    if (help) {
        auto* headingRow = new QHBoxLayout;
        headingRow->setContentsMargins(0, 0, 0, 0);
        headingRow->setSpacing(6);
        headingRow->addWidget(label);
        help->setParent(section);
        headingRow->addWidget(help);
        headingRow->addStretch();
        column->addLayout(headingRow);
    } else {
        column->addWidget(label);
    }
    auto* rowsLayout = new QVBoxLayout;
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // The rows were made with the surrounding page as parent, so their widgets move to the section
    // before their layouts do. The copy, edit and search buttons may be null, depending on the
    // row.
    for (ResultRow* row : rows) {
        for (QWidget* widget : {static_cast<QWidget*>(row->lineEdit), static_cast<QWidget*>(row->copyButton),
                                static_cast<QWidget*>(row->editButton), static_cast<QWidget*>(row->searchButton)})
            if (widget)
                widget->setParent(section);
        rowsLayout->addLayout(row->layout);
    }
    column->addLayout(rowsLayout);
    outer->addLayout(column);
    styleRun(rows);
    return section;
}

// Wires the row at `listIndex` of its group's list. The row must already be in the list, and its
// position must be final, because the handlers capture positions and not pointers to rows, which
// go stale when a list grows or is rebuilt.
void VuzaViewFrame::connectRow(int group, int listIndex)
{
    const ResultRow& row = group == 0 ? ocrRows[listIndex] : group == 1 ? dataRows[listIndex] : originalRows[listIndex];
    row.lineEdit->installEventFilter(this);
    // Turns a list position into the position selectAndCopyRow expects. "OCR" puts TSV, MS Word
    // and the image at 0 to 2, so ocrRows[0] is 3; "Original" puts the picture at 0, so
    // originalRows[0] is 1; "Data" has nothing in front.
    const int index = group == 0 ? listIndex + 3 : group == 2 ? listIndex + 1 : listIndex;
    if (row.copyButton)
        connect(row.copyButton, &QPushButton::clicked, this, [this, group, index] { selectAndCopyRow(group, index, 1); });
    if (row.editButton) {
        // Copied out of the row because `row` refers to a list element that may be gone by the
        // time of the click. The id of the vuza, in contrast, is read when the button is clicked.
        const bool latexRow = row.flagA;
        connect(row.editButton, &QPushButton::clicked, this, [this, latexRow] {
            if (latexRow)
                emit EditVuzaLatex(shownVuza.id);
            else
                emit EditVuzaText(shownVuza.id);
        });
    }
    if (row.searchButton) {
        const QString text = row.text;
        connect(row.searchButton, &QPushButton::clicked, this, [this, text] { emit SearchClicked(text); });
    }
}

// The rows of the vuza shown before go at once, with the formats they were
// made of: no selection or copy can reach them while the rows of the vuza
// now shown are on their way.
void VuzaViewFrame::clearRows()
{
    // The lists hold bare pointers to widgets in these layouts, so layouts and lists have to be
    // emptied together. Leaving a list filled would let hideCopiedBadges or a copy reach deleted
    // widgets.
    emptyLayout(ui.latexresult_widget_layout);
    emptyLayout(ui.scrollAreaLayout);
    emptyLayout(ui.url_result_layout);
    ocrRows.clear();
    dataRows.clear();
    originalRows.clear();
    dataGroups.clear();
    clearFormatValues();
}

// applyFormats appends to these lists, so without this step a second delivery for the same vuza
// would double its values, and one for another vuza would mix the two.
void VuzaViewFrame::clearFormatValues()
{
    for (QStringList* list : {&htmlValues, &tsvValues, &csvValues, &svgValues, &smilesValues, &cxsmilesValues,
                              &molValues, &inchiValues, &inchiKeyValues, &tableMarkdownValues, &mathmlValues,
                              &mathmlWordValues, &asciimathValues})
        list->clear();
}

// Rebuilds the "OCR" rows from the stored vuza and the format lists as they stand. applyFormats
// calls it again for chemistry and tables, once the lists behind the extra rows are filled.
// Without content it returns before touching the rows there are.
void VuzaViewFrame::buildResultRows()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!hasContent(vuza))
        return;
    emptyLayout(ui.latexresult_widget_layout);
    ocrRows.clear();

    QWidget* parent = ui.latexresult_widget;
    const QString latex = store()->vuzaLatex(vuza);
    const QString text = store()->vuzaText(vuza);
    const bool chemistry = isChemistryText(text);
    // Appends one row of group 0. Appending may move the list's elements, so the code below keeps
    // indices while rows are still being added and takes pointers only after the last one.
    auto add = [&](int kind, const QString& value, bool flagA, bool flagB, bool noEdit,
                   const QString& valueType = QString()) {
        ResultRow row;
        row.makeCopyableLineRow(parent, 0, kind, value, flagA, flagB, noEdit);
        row.valueType = valueType;
        ocrRows.append(row);
    };

    // Chemistry text gets the plain text row even when LaTeX exists. Otherwise the LaTeX row comes
    // first, then the text if there is one, then the wrapped forms switched on in resultFormat:
    // with LaTeX, text and the non-numbered form there are three rows, at selectable positions 3,
    // 4 and 5.
    const bool latexCase = !latex.isEmpty() && !chemistry;
    if (latexCase) {
        add(0, latex, true, false, false);
        if (!text.isEmpty())
            add(1, text, false, false, false);
        if (resultFormat.nonNumbered)
            add(2, utils::wrapDisplayMath(latex, resultFormat.blockDelim, true), true, false, false);
        if (resultFormat.numbered)
            add(3, utils::wrapNumberedMath(latex, resultFormat.numberedDelim, true), true, false, false);
        if (resultFormat.custom)
            add(4, utils::wrapWithDelimiters(latex, resultFormat.customStart, resultFormat.customEnd, true), true,
                false, false);
    } else {
        add(1, text, false, false, false);
    }

    // Sections: a heading with the rows of a run below it.
    QList<QPair<QString, QList<int>>> sections;
    // The rows added so far go under the first heading if sections are made. The list is filled
    // now because the format rows are appended to the same ocrRows below.
    QList<int> leading;
    for (int i = 0; i < ocrRows.size(); ++i)
        leading.append(i);
    // Sections appear only once SMILES values are there or, for text with a table, Markdown
    // tables. Before the formats arrive the rows therefore form one plain run.
    if (chemistry && !smilesValues.isEmpty()) {
        sections.append({QStringLiteral("VMD"), leading});
        const QList<std::tuple<QStringList*, int, QString, QString>> lists{
            {&smilesValues, 5, QStringLiteral("SMILES"), QString()},
            {&cxsmilesValues, 6, QStringLiteral("CXSMILES"), QString()},
            {&molValues, 7, QStringLiteral("MOL"), QStringLiteral("mol")},
            {&inchiValues, 7, QStringLiteral("InChI"), QStringLiteral("inchi")},
            {&inchiKeyValues, 7, QStringLiteral("InChI key"), QStringLiteral("inchi_key")}};
        for (const auto& list : lists) {
            if (std::get<0>(list)->isEmpty())
                continue;
            QList<int> indices;
            for (const QString& value : *std::get<0>(list)) {
                // The size before the append is the index the new row will get: with two rows in
                // the list, the next one is number 2.
                indices.append(ocrRows.size());
                add(std::get<1>(list), value, false, true, false, std::get<3>(list));
            }
            sections.append({std::get<2>(list), indices});
        }
    } else if (hasTabularEnvironment(text) && !tableMarkdownValues.isEmpty()) {
        sections.append({QStringLiteral("VMD"), leading});
        QList<int> indices;
        for (const QString& value : qAsConst(tableMarkdownValues)) {
            indices.append(ocrRows.size());
            add(8, value, false, false, true);
        }
        sections.append({QStringLiteral("Markdown tables"), indices});
    }

    if (sections.isEmpty()) {
        QList<ResultRow*> run;
        // No row is appended from here on, so pointers into ocrRows hold. The loop must go by
        // reference; pointers to copies would dangle after each pass.
        for (ResultRow& row : ocrRows) {
            ui.latexresult_widget_layout->addLayout(row.layout);
            run.append(&row);
        }
        styleRun(run);
        ui.latexresult_widget_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    } else {
        for (const auto& section : sections) {
            QList<ResultRow*> rows;
            for (int index : section.second)
                rows.append(&ocrRows[index]);
            ui.latexresult_widget_layout->addWidget(
                sectionWidget(parent, section.first, rows, QMargins(15, 5, 0, 5)));
        }
    }
    for (int i = 0; i < ocrRows.size(); ++i)
        connectRow(0, i);

    resultRowCount = ocrRows.size();
    // Counts the selectable positions, including the three in front of the rows whether or not
    // their buttons are shown. Four rows give 7, so positions run from 0 to 6 and the last one is
    // ocrRows[3].
    selectableResultRowCount = resultRowCount + 3;
    const QMargins margins = ui.latexresult_widget_layout->contentsMargins();
    // The height of the first row stands for that of the others, and zero is used when there are
    // none. The frame's height is fixed, so it has to be worked out again whenever the number of
    // rows or sections changes.
    const int rowHeight = ocrRows.isEmpty() ? 0 : ocrRows.first().lineEdit->height();
    ui.frame_latex_result->setFixedHeight(vuzaview::resultFrameHeight(margins.top(), margins.bottom(),
                                                                      sections.size(), ocrRows.size(), rowHeight,
                                                                      ui.latexresult_widget_layout->spacing()));
    // The rebuild deleted the row that was selected, so the selection is taken anew. When
    // applyFormats is the caller, its hold turns this into a no-op and the selection waits until
    // the other tab is done as well.
    restoreCurrentTabSelection();
}

// Goes by the tab's name and not its index, since applyFormats may remove the "Data" tab and shift
// the ones behind it. An empty name selects nothing.
void VuzaViewFrame::restoreCurrentTabSelection()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("Data"))
        restoreRowSelection(1);
    else if (tab == QLatin1String("OCR"))
        restoreRowSelection(0);
    else if (tab == QLatin1String("Original"))
        restoreRowSelection(2);
    else if (!tab.isEmpty())
        restoreRowSelection(3); // "Solver" and "VuzaChat" have no rows
}

// Offers the image address in three forms: bare, as a Markdown image and as an HTML tag. Their
// kinds are 17, 18 and 19 in that order, so a new form belongs at the end or needs its kind worked
// out differently.
void VuzaViewFrame::buildOriginalRows()
{
    emptyLayout(ui.url_result_layout);
    originalRows.clear();
    const QString url = shownVuza.imageUrl;
    const QStringList values{url, QStringLiteral("![](%1)").arg(url), QStringLiteral("<img src=\"%1\">").arg(url)};
    QList<ResultRow*> run;
    for (int i = 0; i < values.size(); ++i) {
        ResultRow row;
        row.makeCopyableLineRow(ui.urlresult_widget, 2, 17 + i, values[i], false, false, false);
        originalRows.append(row);
    }
    for (ResultRow& row : originalRows) {
        ui.url_result_layout->addLayout(row.layout);
        run.append(&row);
    }
    styleRun(run);
    for (int i = 0; i < originalRows.size(); ++i)
        connectRow(2, i);
    // The picture itself is selectable position 0, so this count is also the last valid position:
    // three rows give positions 0 to 3. That differs from selectableResultRowCount, which is one
    // more than the last position.
    originalRowCount = originalRows.size();
}

void VuzaViewFrame::onNonLatexFormats(QJsonObject formats)
{
    // sender() is only meaningful while a slot runs in answer to a signal, so it is read here and
    // handed on. applyFormats uses it to look up which vuza that view rendered.
    applyFormats(sender(), formats);
}

void VuzaViewFrame::applyFormats(const QObject* bridge, const QJsonObject& formats)
{
    // The first delivery wins, and later ones are ignored until formatsReceived is cleared. A
    // delivery from a view that rendered a different vuza is late and must not fill the rows of
    // the one on show.
    if (formatsReceived || formats.isEmpty() || vuzaRenderedBy.value(bridge) != shownVuza.id)
        return;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!hasContent(vuza))
        return;
    // The rows and tabs change below: the tab on show takes its row once
    // they are done.
    ++restoreHolds;
    // The guard lets go of the hold on whichever return is taken below, including the early ones
    // that leave no "Data" rows. Holds are counted, so the one taken by onStructuresDrawn outlasts
    // this one.
    const auto restoreOnce = qScopeGuard([this] { releaseRestoreHold(); });
    const QString text = store()->vuzaText(vuza);
    const bool chemistry = isChemistryText(text);
    const bool tabular = hasTabularEnvironment(text);
    const QJsonArray array = formats.value(QStringLiteral("formats")).toArray();
    // The page gave them before its chemistry module was ready: the tabs and
    // rows are laid out as the module's formats will have them.
    structuresComing = chemistry && formats.value(QStringLiteral("chemistryPending")).toBool();
    // True when something besides SMILES and CXSMILES is there or expected. For chemistry this
    // decides whether the "Data" tab stays: with `smiles` alone it goes, with `smiles` and `mol`,
    // or with the module still pending, it is kept.
    bool otherType = structuresComing;
    for (const QJsonValue& value : array) {
        const QString type = value.toObject().value(QStringLiteral("type")).toString();
        if (type != QLatin1String("smiles") && type != QLatin1String("cxsmiles"))
            otherType = true;
    }

    if (array.isEmpty() || chemistry) {
        ui.but_copy_tsv->hide();
        ui.but_export_csv->hide();
        ui.but_copy_mathml_word->hide();
        if (!otherType) {
            const int dataIndex = ui.tab_scanResult->indexOf(ui.tab_data);
            if (dataIndex >= 0) {
                // Moves off the tab before it is removed, so that the next tab is chosen here and
                // not by QTabWidget. The remainder keeps the target in range: with four tabs it is
                // 2, with two tabs it is 0.
                if (ui.tab_scanResult->currentIndex() == dataIndex)
                    ui.tab_scanResult->setCurrentIndex(2 % ui.tab_scanResult->count());
                // removeTab takes the page out without deleting it, so ui.tab_data and the layouts
                // inside it remain usable below.
                ui.tab_scanResult->removeTab(ui.tab_scanResult->indexOf(ui.tab_data));
            }
        }
        fitTabHeader();
        // Set before the return beneath it, because an answer with no formats is an answer too:
        // onRestoreRowTick can then take the row at once and need not count idle ticks. Such an
        // answer, for text that is not chemistry, leaves the existing rows alone.
        formatsReceived = true;
        if (!chemistry && !otherType)
            return;
    }

    // Clears the earlier delivery's rows and values together. onStructuresDrawn runs this method a
    // second time for the same vuza, and everything is then filled from the new set.
    emptyLayout(ui.scrollAreaLayout);
    dataRows.clear();
    dataGroups.clear();
    clearFormatValues();
    const QMap<QString, QStringList*> byType{
        {QStringLiteral("html"), &htmlValues},         {QStringLiteral("tsv"), &tsvValues},
        {QStringLiteral("csv"), &csvValues},           {QStringLiteral("mathmlword"), &mathmlWordValues},
        {QStringLiteral("mathml"), &mathmlValues},     {QStringLiteral("svg"), &svgValues},
        {QStringLiteral("smiles"), &smilesValues},     {QStringLiteral("cxsmiles"), &cxsmilesValues},
        {QStringLiteral("mol"), &molValues},           {QStringLiteral("table-markdown"), &tableMarkdownValues},
        {QStringLiteral("asciimath"), &asciimathValues}, {QStringLiteral("inchi"), &inchiValues},
        {QStringLiteral("inchi_key"), &inchiKeyValues}};
    for (const QJsonValue& item : array) {
        const QJsonObject object = item.toObject();
        const QString type = object.value(QStringLiteral("type")).toString();
        const QString value = object.value(QStringLiteral("value")).toString();
        QStringList* list = byType.value(type);
        if (!list)
            continue;
        // An empty InChI or InChI key would make a row with nothing to copy. For the other types
        // an empty value is kept and gets its row.
        if ((type == QLatin1String("inchi") || type == QLatin1String("inchi_key")) && value.isEmpty())
            continue;
        list->append(value);
    }

    const vuzaview::ResultButtons shown =
        vuzaview::resultButtons(!tsvValues.isEmpty(), !mathmlWordValues.isEmpty(), chemistry, tabular);
    ui.but_copy_tsv->setVisible(shown.tsv);
    ui.but_export_csv->setVisible(!csvValues.isEmpty() && utils::isFormatShown(QStringLiteral("csv")));
    ui.but_copy_mathml_word->setVisible(shown.msWord);

    // Has to follow the filling of the lists and the showing of the buttons: the extra rows are
    // made from those lists. Other text does not depend on them, and its rows stay as they are.
    if (chemistry || tabular)
        buildResultRows();
    if (chemistry && !otherType)
        return;

    // The order here is the order on the tab, and `kinds` and `headings` are read with the same
    // index, so a group added or moved must change in all three. The first two groups hold a label
    // for an action and not a value to copy.
    dataGroups = {QStringList{QStringLiteral("Open DOCX")},
                  csvValues.isEmpty() ? QStringList() : QStringList{QStringLiteral("Export CSV")},
                  mathmlWordValues,
                  mathmlValues,
                  asciimathValues,
                  svgValues,
                  htmlValues,
                  tsvValues};
    static const int kinds[] = {9, 16, 10, 11, 12, 13, 14, 15};
    static const char* const headings[] = {"DOCX(MS WORD)", "CSV",  "MathML (MS Word)", "MathML",
                                           "AsciiMath",     "SVG",  "HTML",             "TSV"};
    QList<QList<int>> groupRows;
    for (int group = 0; group < dataGroups.size(); ++group) {
        // An empty group still gets its empty index list, which keeps groupRows in step with the
        // headings. With DOCX, no CSV and two MS Word values the lists start as [0], [] and [1,
        // 2].
        QList<int> indices;
        for (const QString& value : dataGroups[group]) {
            ResultRow row;
            row.makeCopyableLineRow(ui.scrollAreaWidgetContents, 1, kinds[group], value, false, false, false);
            indices.append(dataRows.size());
            dataRows.append(row);
        }
        groupRows.append(indices);
    }
    for (int i = 0; i < dataRows.size(); ++i)
        connectRow(1, i);
    // Set only now that the rows exist, since restoring a "Data" row reads dataRows as soon as
    // this is true.
    formatsReceived = true;

    for (int group = 0; group < groupRows.size(); ++group) {
        if (groupRows[group].isEmpty())
            continue;
        QList<ResultRow*> rows;
        for (int index : groupRows[group])
            rows.append(&dataRows[index]);
        QPushButton* help = nullptr;
        if (group == 0) {
            // Made without a parent; sectionWidget adopts it, so it goes with its section when the
            // layout is emptied. The click handler may capture it because the connection ends when
            // the button is deleted.
            help = new QPushButton;
            help->setFixedSize(16, 16);
            help->setFocusPolicy(Qt::NoFocus);
            help->setStyleSheet(QStringLiteral(
                "QPushButton {  border-image: url(:/images/new_design/question_off.svg);  background-repeat: "
                "no-repeat;  width: 16px;  height: 16px;}QPushButton:hover {  border-image: "
                "url(:/images/new_design/question_on.svg);  background-repeat: no-repeat;}"));
            connect(help, &QPushButton::clicked, this, [this, help] {
                showToolTipPopup(help,
                                 QStringLiteral("Double click the row or hit ENTER on your keyboard when the row is "
                                                "selected to open DOCX"),
                                 QSize(555, 40));
            });
        }
        ui.scrollAreaLayout->addWidget(sectionWidget(ui.scrollAreaWidgetContents, QString::fromLatin1(headings[group]),
                                                     rows, QMargins(10, 0, 0, 0), help));
    }
    ui.scrollAreaLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ui.tab_scanResult->setTabEnabled(1, true);
    fitDataFrame();
    scheduleWindowFit();
}

// Takes the second delivery, the one the chemistry module completes. It is accepted only if the
// first was marked as pending and the view still belongs to the vuza on show. The rows are rebuilt
// by applyFormats, so what the user sees chosen is noted before and put back after.
void VuzaViewFrame::onStructuresDrawn(QJsonObject formats)
{
    if (!structuresComing || !formatsReceived || vuzaRenderedBy.value(sender()) != shownVuza.id)
        return;
    // The module's rows (MOL, InChI) come after those there are: the row
    // chosen keeps its place, its focus and its badge.
    int focused = -1;
    int badge = -1;
    for (int i = 0; i < ocrRows.size(); ++i) {
        if (ocrRows[i].lineEdit->hasFocus())
            focused = i;
        // isHidden reports an explicit hide, unlike isVisible, which is also false when the tab
        // around the badge is not on show. A badge on a background tab is therefore found as well.
        if (ocrRows[i].copiedLabel && !ocrRows[i].copiedLabel->isHidden())
            badge = i;
    }
    const bool restore = restoreAfterStructures;
    restoreAfterStructures = false;
    // A hold of its own keeps applyFormats from restoring a row when it releases its hold: the
    // count goes from 1 to 2 and back to 1.
    ++restoreHolds;
    // applyFormats refuses a delivery while this is set, so it is cleared to let the second one
    // through.
    formatsReceived = false;
    applyFormats(sender(), formats);
    if (restore) {
        releaseRestoreHold();
        return;
    }
    // Lowered directly and not through releaseRestoreHold, because no remembered row is waiting
    // here. Focus and badge are put back by position without copying again, so the clipboard is
    // left as it is.
    --restoreHolds;
    if (focused >= 0 && focused < ocrRows.size())
        ocrRows[focused].lineEdit->setFocus();
    if (badge >= 0 && badge < ocrRows.size() && ocrRows[badge].copiedLabel)
        showBadge(ocrRows[badge].copiedLabel);
}

void VuzaViewFrame::copyText(const QString& text)
{
    // An image still being made would reach the clipboard later and replace the text copied now,
    // so it is cancelled first.
    if (copyImagePending)
        imageCreator->cancel();
    QApplication::clipboard()->setText(text);
}

void VuzaViewFrame::showBadge(QLabel* badge)
{
    badge->show();
    // Starting a running timer begins its time anew, so a second copy shows its badge for the full
    // period and not for what was left of the first.
    copiedTimer->start(copiedTimeout);
}

// A row selected in tab 0 ("OCR"), 1 ("Data") or 2 ("Original"). Only the
// user's choices are remembered; what auto-copy selects stays with the
// vuza on show.
void VuzaViewFrame::noteSelectedRow(int tab, int index)
{
    int& restored = tab == 0 ? restoredRows.resultRow : tab == 1 ? restoredRows.dataRow : restoredRows.originalRow;
    if (restoringRow) {
        // A row chosen by auto-copy is kept in restoredRows alone. currentRows prefers it to the
        // saved one, so the arrow keys go on from the row on show while the stored memory keeps
        // the user's own choice.
        restored = index;
        return;
    }
    // A choice by the user ends the override for this tab; -1 means there is none. The memory is
    // then read afresh, so that saving it does not put back old values for the other tabs.
    restored = -1;
    rowMemory = utils::lastSelectedRows();
    if (tab == 0) {
        // The previous row changes only when the row does. Going from 3 to 5 stores 3 as the
        // previous one, and choosing 5 again keeps that 3 where it would otherwise become 5.
        if (rowMemory.resultRow != index)
            rowMemory.previousResultRow = rowMemory.resultRow;
        rowMemory.resultRow = index;
    } else if (tab == 1) {
        rowMemory.dataRow = index;
    } else {
        rowMemory.originalRow = index;
    }
    utils::setLastSelectedRows(rowMemory);
}

// What the copy event reports for a copy of `row` of `group`.
void VuzaViewFrame::noteCopiedRow(int group, const ResultRow& row)
{
    // Action rows put nothing on the clipboard, so the note of the last real copy stays.
    if (row.isActionRow())
        return;
    lastCopied.format = row.formatKey();
    lastCopied.kind = group;
    if (group == 0)
        lastCopied.delimiter = delimiterText(vuzaview::delimiterKindOfRow(row.kind));
}

void VuzaViewFrame::copyTsv()
{
    // Returns before anything is touched, so without a value the badges, the remembered row and
    // the clipboard stay as they were.
    if (tsvValues.isEmpty())
        return;
    hideCopiedBadges();
    noteSelectedRow(0, 0);
    ui.but_copy_tsv->setFocus();
    copyText(tsvValues.first());
    // Kind 1 makes reportCopyEvent leave out the delimiter, which belongs to result rows only,
    // although this button sits on the "OCR" tab. The remembered position for it is 0;
    // copyMsWordMathml uses 1 and works the same way.
    lastCopied.kind = 1;
    lastCopied.format = QStringLiteral("tsv_ocr");
    showBadge(ui.lb_copied_data);
}

void VuzaViewFrame::copyMsWordMathml()
{
    if (mathmlWordValues.isEmpty())
        return;
    hideCopiedBadges();
    noteSelectedRow(0, 1);
    ui.but_copy_mathml_word->setFocus();
    copyText(mathmlWordValues.first());
    lastCopied.kind = 1;
    lastCopied.format = QStringLiteral("mathmlword_ocr");
    showBadge(ui.lb_copied_data);
}

// Run at the start of a copy, so that the badge shown afterwards is the only one. Rows of tabs in
// the background are covered too, and rows without a badge are skipped.
void VuzaViewFrame::hideCopiedBadges()
{
    for (const QList<ResultRow>* rows : {&ocrRows, &dataRows, &originalRows})
        for (const ResultRow& row : *rows)
            if (row.copiedLabel)
                row.copiedLabel->hide();
    ui.lb_copied_web_->hide();
    ui.lb_copied_origin_->hide();
    ui.lb_copied_data->hide();
    ui.lb_solvercopied->hide();
}

void VuzaViewFrame::reportCopyEvent()
{
    if (lastCopied.isEmpty())
        return;
    QJsonObject data{{QStringLiteral("format"), lastCopied.format}};
    if (lastCopied.kind == 0)
        data.insert(QStringLiteral("delimiter"), lastCopied.delimiter);
    APIHandler::sendEvent(QStringLiteral("copy_to_clipboard"), data);
    // Cleared once sent, so one copy is reported once. Several copies made before a report count
    // as the last of them.
    lastCopied.clear();
}

void VuzaViewFrame::runDataAction(int kind)
{
    // The action rows are told apart by their kind, not by their position.
    if (kind == ResultRow::kCsvRow)
        exportCsv();
    else if (kind == ResultRow::kDocxRow)
        openDocx();
}

vuzaview::ResultButtons VuzaViewFrame::shownResultButtons() const
{
    vuzaview::ResultButtons shown;
    // Asks for the explicit hide and not for visibility: with another tab in front the buttons are
    // not visible, yet they still count as positions of the "OCR" tab.
    shown.tsv = !ui.but_copy_tsv->isHidden();
    shown.msWord = !ui.but_copy_mathml_word->isHidden();
    return shown;
}

// The common way to choose a row by click, key or restore. `index` is a selectable position, not a
// list index, and `step` matters only for group 0, where 1 means going forward and -1 going back.
// Positions beyond the end are ignored, although the badges are already hidden by then.
void VuzaViewFrame::selectAndCopyRow(int group, int index, int step)
{
    hideCopiedBadges();
    ResultRow* row = nullptr;
    if (group == 0) {
        if (ocrRows.isEmpty())
            return;
        if (step == 1 && index <= 1)
            index = vuzaview::forwardResultRow(index, shownResultButtons());
        // Going back, a hidden TSV row leaves the tab, and a hidden
        // MS-Word row goes on from the tab's first row.
        if (index <= 0) {
            if (!ui.but_copy_tsv->isHidden()) {
                copyTsv();
            } else {
                prevTab(-1, true);
                selectLastRowOfTab();
            }
            return;
        }
        if (index == 1) {
            // The recursive call goes forward from position 0 with step 1, so the adjustment for
            // hidden buttons at the top applies to it.
            if (!ui.but_copy_mathml_word->isHidden())
                copyMsWordMathml();
            else
                selectAndCopyRow(0, 0, 1);
            return;
        }
        if (index == 2) {
            copyImage();
            return;
        }
        // A position remembered from a vuza with more rows can lie past the end: 9 with four rows
        // gives 6, which is outside the list.
        if (index - 3 >= ocrRows.size())
            return;
        row = &ocrRows[index - 3];
    } else if (group == 1) {
        if (index < 0 || index >= dataRows.size())
            return;
        row = &dataRows[index];
    } else if (group == 2) {
        if (index > originalRowCount)
            return;
        if (index <= 0) {
            copyOriginalImage();
            return;
        }
        // clearRows empties the list but leaves originalRowCount alone, so the test against the
        // count is not enough on its own.
        if (index - 1 >= originalRows.size())
            return;
        row = &originalRows[index - 1];
    } else {
        return;
    }
    noteSelectedRow(group, index);
    noteCopiedRow(group, *row);
    if (!row->lineEdit->hasFocus())
        row->lineEdit->setFocus();
    // An action row is selected and focused but changes neither clipboard nor badge; runDataAction
    // is what carries it out.
    if (!row->isActionRow()) {
        copyText(row->text);
        showBadge(row->copiedLabel);
    }
}

void VuzaViewFrame::nextTab(int from, bool remember)
{
    const int count = ui.tab_scanResult->count();
    if (count <= 0)
        return;
    // A negative `from` stands for the tab on show. With `remember`, the tab's text is stored and
    // not its index, because an index would point elsewhere once the "Data" tab has been removed.
    const int index = vuzaview::nextTabIndex(from < 0 ? ui.tab_scanResult->currentIndex() : from, count);
    ui.tab_scanResult->setCurrentIndex(index);
    if (remember)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::prevTab(int from, bool remember)
{
    const int count = ui.tab_scanResult->count();
    if (count <= 0)
        return;
    const int index = vuzaview::prevTabIndex(from < 0 ? ui.tab_scanResult->currentIndex() : from, count);
    ui.tab_scanResult->setCurrentIndex(index);
    if (remember)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::scrollDataTo(int row)
{
    QScrollBar* bar = ui.scrollArea->verticalScrollBar();
    bar->setValue(vuzaview::dataScrollValue(row, dataRows.size(), bar->maximum()));
}

void VuzaViewFrame::nextRow()
{
    // Uses the row on show, which may come from auto-copy and not from the saved memory.
    const utils::ROW_MEMORY memory = currentRows();
    const QString tab = currentTabName();
    bool leave = true;
    if (tab == QLatin1String("OCR")) {
        const int n = selectableResultRowCount;
        // With 7 positions, 4 leads to 5, while 6 is the last and leaves for the next tab. Having
        // no row yet (-1) gives 0, and the remainder brings a remembered row past the end back
        // into range.
        if (memory.resultRow != n - 1 && n > 0) {
            selectAndCopyRow(0, (memory.resultRow + 1) % n, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Data")) {
        const int m = dataRows.size();
        if (m > 0 && memory.dataRow != m - 1) {
            const int r = (memory.dataRow + 1) % m;
            scrollDataTo(r);
            selectAndCopyRow(1, r, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Original")) {
        const int k = originalRowCount;
        // The count is the last position here, so there are k + 1 of them: with three rows 2 leads
        // to 3, and 3 leaves the tab.
        if (k >= 0 && memory.originalRow != k) {
            selectAndCopyRow(2, (memory.originalRow + 1) % (k + 1), 1);
            leave = false;
        }
    }
    if (leave) {
        nextTab(-1, true);
        selectFirstRowOfTab();
    }
}

void VuzaViewFrame::prevRow()
{
    const utils::ROW_MEMORY memory = currentRows();
    const QString tab = currentTabName();
    bool leave = true;
    if (tab == QLatin1String("OCR")) {
        const int r = memory.resultRow;
        const int n = selectableResultRowCount;
        const bool tsv = !ui.but_copy_tsv->isHidden();
        const bool csv = !ui.but_export_csv->isHidden();
        const bool word = !ui.but_copy_mathml_word->isHidden();
        bool stay = false;
        // Going back stays on the tab only while there is something in front to go to. From the MS
        // Word button that can only be TSV, and a row past the first has a row above it. Position
        // 0 matches no case and leaves the tab.
        if (r == 1)
            stay = tsv;
        else if (r == 2)
            stay = tsv || csv;
        else if (r == 3)
            stay = tsv || csv || word;
        else if (r > 3)
            stay = true;
        if (stay && n > 0) {
            // With 7 positions, 5 gives (6 + 5) % 7 = 4. The step is -1 so that selectAndCopyRow
            // does not skip forward over a hidden button, which would undo the move back.
            selectAndCopyRow(0, (n - 1 + r) % n, -1);
            leave = false;
        }
    } else if (tab == QLatin1String("Data")) {
        const int m = dataRows.size();
        if (m > 0 && memory.dataRow != 0) {
            scrollDataTo(memory.dataRow - 1);
            selectAndCopyRow(1, memory.dataRow - 1, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Original")) {
        const int k = originalRowCount;
        if (k >= 0 && memory.originalRow != 0) {
            // Adding k and taking the remainder by k + 1 steps back by one without going negative:
            // with three rows 2 gives 5 % 4 = 1.
            selectAndCopyRow(2, (memory.originalRow + k) % (k + 1), 1);
            leave = false;
        }
    }
    if (leave) {
        prevTab(-1, true);
        selectLastRowOfTab();
    }
}

void VuzaViewFrame::selectFirstRowOfTab()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("OCR")) {
        hideCopiedBadges();
        // The button values are copied only when the vuza has result rows. If TSV is hidden the
        // search starts at position 1 with step 1, which passes over a hidden MS Word button.
        if (ocrRows.isEmpty())
            return;
        if (!ui.but_copy_tsv->isHidden())
            copyTsv();
        else
            selectAndCopyRow(0, 1, 1);
    } else if (tab == QLatin1String("Data")) {
        ui.scrollArea->verticalScrollBar()->setValue(0);
        selectAndCopyRow(1, 0, 1);
    } else if (tab == QLatin1String("Original")) {
        hideCopiedBadges();
        copyOriginalImage();
    }
}

void VuzaViewFrame::selectLastRowOfTab()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("OCR")) {
        selectAndCopyRow(0, selectableResultRowCount - 1, 1);
    } else if (tab == QLatin1String("Data")) {
        QScrollBar* bar = ui.scrollArea->verticalScrollBar();
        bar->setValue(bar->maximum());
        // An empty list gives -1, which selectAndCopyRow ignores. On "Original" the row count
        // itself is the last position, so nothing is subtracted there.
        selectAndCopyRow(1, dataRows.size() - 1, 1);
    } else if (tab == QLatin1String("Original")) {
        selectAndCopyRow(2, originalRowCount, 1);
    }
}

// Merges the saved memory with what auto-copy chose for the vuza on show. Zero is a real position,
// so the override is tested with >= 0. The result is a copy and nothing is saved.
utils::ROW_MEMORY VuzaViewFrame::currentRows() const
{
    utils::ROW_MEMORY rows = utils::lastSelectedRows();
    if (restoredRows.resultRow >= 0)
        rows.resultRow = restoredRows.resultRow;
    if (restoredRows.dataRow >= 0)
        rows.dataRow = restoredRows.dataRow;
    if (restoredRows.originalRow >= 0)
        rows.originalRow = restoredRows.originalRow;
    return rows;
}

void VuzaViewFrame::restoreRowSelection(int tab)
{
    if (!settings::kAutocopyVuza.value() || restoreHolds > 0)
        return;
    rowMemory = utils::lastSelectedRows();
    // Deleting the timer ends a wait begun for another tab or an earlier render, so at most one
    // wait runs. The pointer is set to null because isRestoringRow tests it.
    delete rowRestoreTimer;
    rowRestoreTimer = nullptr;
    // The button rows of "OCR" and the rows of "Data" come with the page's
    // formats: once they are in, the row is taken at once, with the result
    // it copies.
    if ((tab == 0 || tab == 1) && !formatsReceived) {
        rowRestoreTab = tab;
        // The ticks come every 100 ms, the unit kRowRestoreIdleTicks is counted in, so the
        // interval and the constant have to change together.
        rowRestoreIdleTicks = 0;
        rowRestoreTimer = new QTimer(this);
        connect(rowRestoreTimer, &QTimer::timeout, this, &VuzaViewFrame::onRestoreRowTick);
        rowRestoreTimer->start(100);
        return;
    }
    selectRestoredRow(tab);
}

// Auto-copy: the remembered row of the tab when the vuza has it, else the
// nearest row that copies; a tab with nothing to copy copies the vuza's
// first result row, so that the clipboard never keeps an earlier vuza's.
void VuzaViewFrame::selectRestoredRow(int tab)
{
    // While the flag is set, noteSelectedRow treats the selection as auto-copy's and saves
    // nothing. The rollback resets it on the early returns as well; left set, it would keep the
    // user's later choices from being remembered.
    const QScopedValueRollback<bool> restoring(restoringRow, true);
    if (tab == 0) {
        // A remembered row of the rows the chemistry module adds (MOL, InChI
        // and InChI key of each structure) is taken once they are in.
        const int rowsWithTheModule = selectableResultRowCount + 3 * int(smilesValues.size());
        // With one text and one SMILES row there are 5 positions, and the module may raise that to
        // 8. If the remembered row comes out as 6, it does not exist yet, so onStructuresDrawn
        // takes it later.
        if (structuresComing && vuzaview::restoredResultRow(rowMemory, shownResultButtons(),
                                                            rowsWithTheModule) >= selectableResultRowCount) {
            restoreAfterStructures = true;
            return;
        }
        selectAndCopyRow(0,
                         vuzaview::restoredResultRow(rowMemory, shownResultButtons(), selectableResultRowCount),
                         1);
    } else if (tab == 1) {
        const int m = dataRows.size();
        // A remembered row this vuza does not have falls back to the first one: 6 with four rows
        // becomes 0. The nearest row that copies is then sought from there, and a negative result
        // means there is none.
        const int remembered = rowMemory.dataRow >= 0 && rowMemory.dataRow < m ? rowMemory.dataRow : 0;
        QList<bool> copyable;
        for (const ResultRow& row : qAsConst(dataRows))
            copyable.append(!row.isActionRow());
        const int r = vuzaview::nearestCopyableRow(copyable, remembered);
        if (r >= 0) {
            scrollDataTo(r);
            selectAndCopyRow(1, r, 1);
            return;
        }
        // No row here copies (the chemistry Data tab holds "Open DOCX"
        // alone): the first result row is copied, so none here is drawn
        // chosen; the arrow keys go on from the remembered row.
        if (m > 0) {
            scrollDataTo(remembered);
            noteSelectedRow(1, remembered);
            QWidget* focused = QApplication::focusWidget();
            // Focus is cleared only when it lies inside the "Data" tab, so that a widget elsewhere
            // in the window does not lose it.
            if (focused && ui.tab_data->isAncestorOf(focused))
                focused->clearFocus();
        }
        copyFirstResultRow();
    } else if (tab == 2) {
        // The four positions are the picture and the three rows from buildOriginalRows. At 0 the
        // picture is tried first, and if copyOriginalImage returns false, qMax turns the 0 into 1,
        // the bare address.
        const int r = rowMemory.originalRow >= 0 && rowMemory.originalRow < 4 ? rowMemory.originalRow : 0;
        // The picture copies once it is on disk, its address at once.
        if (r > 0 || !copyOriginalImage())
            selectAndCopyRow(2, qMax(r, 1), 1);
    } else {
        copyFirstResultRow();
    }
}

// Copies without selecting: neither noteSelectedRow nor setFocus is called, so the remembered rows
// and the focus stay as they are. Without result rows the clipboard is not changed.
void VuzaViewFrame::copyFirstResultRow()
{
    if (ocrRows.isEmpty())
        return;
    hideCopiedBadges();
    const ResultRow& row = ocrRows.first();
    noteCopiedRow(0, row);
    copyText(row.text);
    showBadge(row.copiedLabel);
}

bool VuzaViewFrame::isRestoringRow() const
{
    return rowRestoreTimer && rowRestoreTimer->isActive();
}

void VuzaViewFrame::onRestoreRowTick()
{
    // Another tab took over meanwhile: its own selection was restored.
    if (currentTabName() != QLatin1String(rowRestoreTab == 0 ? "OCR" : "Data")) {
        rowRestoreTimer->stop();
        return;
    }
    if (restoreHolds > 0)
        return; // taken once the hold is let go
    if (!formatsReceived) {
        // Formats come right after a render; when the page rendered and
        // none came (the render failed), the rows there are will do.
        const WebViewWrapper* bridge = rowRestoreTab == 0 ? ocrView : dataView;
        // A view that is still loading or busy may yet send formats, so such a tick sets the count
        // back to 0. Only 20 idle ticks in a row, about two seconds, end the wait; 19 idle ticks
        // and a busy one start it over.
        const bool rendering = !bridge->isLoaded() || bridge->isBusy();
        rowRestoreIdleTicks = rendering ? 0 : rowRestoreIdleTicks + 1;
        if (rowRestoreIdleTicks < kRowRestoreIdleTicks)
            return;
    }
    // Stopped before the row is taken, so that no later tick selects and copies it again.
    rowRestoreTimer->stop();
    selectRestoredRow(rowRestoreTab);
}
