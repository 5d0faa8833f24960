/*
 * Displays the built-in Markdown manual with a contents tree, links between its headings and a
 * text search. loadManual runs once, at the end of construction, and records each heading's
 * character position both in m_headings and in its tree item. The tree and the links both end in
 * showPosition, which jumps to such a position, so the positions hold only while the document
 * stays unchanged. Searching moves the browser's own text cursor, and a jump to a heading
 * therefore also sets where the next search starts.
 */
#include "views/dialogs/HelpWindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

QString HelpWindow::manualResource() { return QStringLiteral(":/help/manual.md"); }

HelpWindow::HelpWindow(const QString& dataFolder, const QString& folderReason, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Orv Intercom Control Software - Manual"));
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close unless it is a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* folder = new QLabel(this);
    folder->setObjectName(QStringLiteral("lblDataFolder"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);
    // The form with two arguments fills both places in one pass, so a "%2" that happens to be in
    // the folder's name is not replaced.
    folder->setText(folderReason.isEmpty()
                        ? QStringLiteral("This run keeps Orvtolk.ini and Tolk.mdb in %1").arg(dataFolder)
                        : QStringLiteral("This run keeps Orvtolk.ini and Tolk.mdb in %1 (%2).")
                              .arg(dataFolder, folderReason));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("txtSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search the manual"));
    m_search->setClearButtonEnabled(true);
    auto* next = new QPushButton(QStringLiteral("&Next"), this);
    next->setObjectName(QStringLiteral("cmdFindNext"));
    auto* previous = new QPushButton(QStringLiteral("&Previous"), this);
    previous->setObjectName(QStringLiteral("cmdFindPrevious"));
    m_searchState = new QLabel(this);
    m_searchState->setObjectName(QStringLiteral("lblSearchState"));
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Find:"), this));
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(previous);
    searchRow->addWidget(next);
    searchRow->addWidget(m_searchState);

    m_contents = new QTreeWidget(this);
    m_contents->setObjectName(QStringLiteral("lstContents"));
    m_contents->setHeaderHidden(true);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("txtManual"));
    // Links inside the manual go to its headings; others to the desktop.
    m_browser->setOpenLinks(false);
    auto* split = new QSplitter(this);
    split->addWidget(m_contents);
    split->addWidget(m_browser);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({280, 620});  // the headings readable in full

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folder);
    layout->addLayout(searchRow);
    layout->addWidget(split, 1);

    // Follows the current item, so moving through the tree with the arrow keys jumps as a click
    // does. The item is null when the tree loses its current one.
    connect(m_contents, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) showPosition(item->data(0, Qt::UserRole).toInt());
    });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::onAnchorClicked);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // Each new text searches from the top.
        QTextCursor c = m_browser->textCursor();
        c.movePosition(QTextCursor::Start);
        // textCursor() returns a copy; moving it has no effect until it is set back. The reset
        // matters because a forward search starts after the selected match: with "li" selected,
        // typing "lin" would pass over the word already found.
        m_browser->setTextCursor(c);
        // Also right for an emptied field: the marks are removed here, and findNext then clears
        // the state label.
        highlightMatches();
        findNext();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // The lambda drops the bool that clicked carries, which findNext would otherwise receive as
    // its direction.
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });

    // Fills the browser and the tree, so it must come after both are created.
    loadManual();
    // The splitter's 280 and 620 add up to this width; the splitter scales them to the room it
    // really gets.
    resize(900, 650);
}

void HelpWindow::loadManual()
{
    QFile file(manualResource());
    // If the resource cannot be opened, the message takes the manual's place, the contents stay
    // empty, and showAnchor returns false for any anchor.
    if (!file.open(QIODevice::ReadOnly)) {
        m_browser->setPlainText(QStringLiteral("The manual is missing from this build of the program."));
        return;
    }
    m_browser->setMarkdown(QString::fromUtf8(file.readAll()));

    // The contents list: every heading, level 2 and 3 under the one above.
    QList<QTreeWidgetItem*> parents;
    for (QTextBlock b = m_browser->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        // Blocks that are not headings have level 0.
        if (level <= 0) continue;
        const QString text = b.text().trimmed();
        m_headings.append({text, level, b.position()});
        // Created without a parent; the tree or the parent item takes ownership when it is added
        // below.
        auto* item = new QTreeWidgetItem(QStringList{text});
        item->setData(0, Qt::UserRole, b.position());
        // parents[k] is the item that holds headings of level k + 2.
        while (parents.size() >= level) parents.removeLast();
        while (parents.size() < level - 1)  // a level skipped: its place is the one above
            parents.append(parents.isEmpty() ? nullptr : parents.last());
        // Null for a level 1 heading, and for deeper ones with no heading above them; these become
        // top-level items. After levels 1 and then 3, the padding repeats the level 1 item, so the
        // level 3 heading hangs directly under it.
        QTreeWidgetItem* parent = parents.isEmpty() ? nullptr : parents.last();
        if (parent == nullptr)
            m_contents->addTopLevelItem(item);
        else
            parent->addChild(item);
        // The list now has exactly as many entries as the heading's level. For levels 1, 2, 3, 2
        // its size goes 1, 2, 3; the second level 2 heading then removes two entries, finds the
        // level 1 item as its parent and leaves a size of 2.
        parents.append(item);
    }
    m_contents->expandAll();
}

QStringList HelpWindow::headings() const
{
    QStringList out;
    for (const Heading& h : m_headings) out << h.text;
    return out;
}

// Each blank gives its own '-' and hyphens are kept, so "A - B" becomes "a---b". Blanks at either
// end are trimmed first and leave no hyphen.
QString HelpWindow::anchorOf(const QString& heading)
{
    // As GitHub makes them: lower case, punctuation dropped, blanks to '-'.
    QString a;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            a += c;
        else if (c == QLatin1Char(' '))
            a += QLatin1Char('-');
    }
    return a;
}

// Compares with the anchor computed from each heading, so the argument must already be in lower
// case. Where headings share a text, the first one is shown.
bool HelpWindow::showAnchor(const QString& anchor)
{
    for (const Heading& h : m_headings) {
        if (anchorOf(h.text) == anchor) {
            showPosition(h.position);
            return true;
        }
    }
    return false;
}

void HelpWindow::showPosition(int position)
{
    QTextCursor c(m_browser->document());
    c.setPosition(position);
    m_browser->setTextCursor(c);
    // The heading at the top of the view, not merely somewhere in it.
    QScrollBar* bar = m_browser->verticalScrollBar();
    // From the very bottom, making the cursor visible scrolls up only as far as needed, which
    // leaves the heading at the upper edge. A heading within the last page is visible already, and
    // the view then stays at the bottom.
    bar->setValue(bar->maximum());
    m_browser->ensureCursorVisible();
}

void HelpWindow::onAnchorClicked(const QUrl& url)
{
    // Only a bare "#anchor" counts as a link inside the manual. With a scheme or a path, as in
    // "other.md#part", it goes to the desktop.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        // The result is not used: an unknown anchor leaves the view where it is.
        showAnchor(url.fragment());
        return;
    }
    QDesktopServices::openUrl(url);
}

bool HelpWindow::findNext(bool backward)
{
    const QString text = m_search->text();
    if (text.isEmpty()) {
        m_searchState->clear();
        return false;
    }
    // No flag asks for matching case, so "com" also finds "COM"; highlightMatches searches the
    // same way, and its marks agree with the stops made here.
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // Success selects the match and scrolls to it. The next search goes on from that selection, so
    // repeated calls step through the matches.
    bool found = m_browser->find(text, flags);
    if (!found) {
        // Round the end (or the start) and once more.
        QTextCursor c = m_browser->textCursor();
        c.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        m_browser->setTextCursor(c);
        // If this fails too, the text occurs nowhere, and the cursor stays at the end of the
        // document it was moved to.
        found = m_browser->find(text, flags);
    }
    m_searchState->setText(found ? QString() : QStringLiteral("Not found"));
    return found;
}

void HelpWindow::highlightMatches()
{
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        QTextCharFormat yellow;
        yellow.setBackground(QColor(255, 240, 120));
        // Each search starts after the previous match, so the loop moves forward and ends with a
        // null cursor. Matches do not overlap: "aa" in "aaaa" gives two marks.
        for (QTextCursor c = m_browser->document()->find(text); !c.isNull();
             c = m_browser->document()->find(text, c)) {
            marks.append({c, yellow});
        }
    }
    // Replaces the earlier marks, so an empty list removes them all. Extra selections change
    // neither the document nor the cursor, and heading positions stay valid.
    m_browser->setExtraSelections(marks);
}
