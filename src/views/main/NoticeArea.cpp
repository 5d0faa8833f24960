/*
 * Gathers what is reported into one coloured row per title and icon, stacked in a vertical layout.
 * show() finds the matching entry or builds its row, updates the entry's counters and hands it to
 * refresh(), which rewrites the two labels from those counters. The entries live in m_notices, and
 * the index taken by the accessors and dismiss() is a position in it, so it shifts when an earlier
 * notice goes. The frame is visible only while it holds a notice.
 */
#include "views/main/NoticeArea.h"

#include "views/common/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// The entry owns only its data. The widgets belong to `row`, itself a child of the area, so
// destroying a Notice does not remove its row from the screen; dismiss() does that first.
struct NoticeArea::Notice {
    QString title;
    Ui::Icon icon = Ui::Icon::Exclamation;
    QStringList texts;    // each different text once, in order
    QStringList details;  // each different detail once, in order
    // How often each event (its text and detail) came: the notice counts
    // the repeats of one event, never different ones as repeats.
    QMap<QString, int> events;
    // Counts a detail under whatever text it came with: detail X under two different texts makes
    // two events, but 2 here.
    QMap<QString, int> detailRepeats;
    // The sum of the counts in `events`.
    int repeats = 0;
    qint64 record = 0;  // the activity record of the latest event
    QDateTime last;
    QFrame* row = nullptr;
    QLabel* heading = nullptr;
    QLabel* body = nullptr;
    QPushButton* dismiss = nullptr;
    QPushButton* activity = nullptr;
};

namespace {

// Information, and a value outside the three, leaves the switch and gets the blue below.
QColor tint(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Critical: return {255, 222, 222};
    case Ui::Icon::Exclamation: return {255, 243, 205};
    case Ui::Icon::Information: break;
    }
    return {222, 236, 255};
}

QStyle::StandardPixmap pixmapFor(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Critical: return QStyle::SP_MessageBoxCritical;
    case Ui::Icon::Exclamation: return QStyle::SP_MessageBoxWarning;
    case Ui::Icon::Information: break;
    }
    return QStyle::SP_MessageBoxInformation;
}

}  // namespace

NoticeArea::NoticeArea(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeArea"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_layout->setSpacing(2);
    setVisible(false);
}

// Defined here because unique_ptr needs the complete Notice to delete it, and the header only
// declares that type.
NoticeArea::~NoticeArea() = default;

// This name hides QWidget::show() for the class, which is why the area itself is shown and hidden
// through setVisible().
void NoticeArea::show(const QString& title, Ui::Icon icon, const QString& text, const QString& detail,
                      qint64 record)
{
    // Both must match: the same title with another icon gets a row of its own, as the row's colour
    // and picture are set once, when it is built.
    auto it = std::find_if(m_notices.begin(), m_notices.end(), [&](const std::unique_ptr<Notice>& n) {
        return n->title == title && n->icon == icon;
    });
    if (it == m_notices.end()) {
        auto n = std::make_unique<Notice>();
        n->title = title;
        n->icon = icon;
        n->row = new QFrame(this);
        n->row->setObjectName(QStringLiteral("notice"));
        n->row->setFrameShape(QFrame::StyledPanel);
        // Without this the child frame would not paint the tint set as its Window colour.
        n->row->setAutoFillBackground(true);
        QPalette pal = n->row->palette();
        pal.setColor(QPalette::Window, tint(icon));
        // The tints are all light, so the text is fixed to black rather than left to a desktop
        // theme that may use light text.
        pal.setColor(QPalette::WindowText, Qt::black);
        n->row->setPalette(pal);
        auto* h = new QHBoxLayout(n->row);
        h->setContentsMargins(6, 3, 6, 3);
        auto* picture = new QLabel(n->row);
        const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
        picture->setPixmap(style()->standardIcon(pixmapFor(icon)).pixmap(side, side));
        picture->setAlignment(Qt::AlignTop);
        h->addWidget(picture);
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        n->heading = new QLabel(n->row);
        // Plain text, here and in the body, shows characters such as < as they came instead of
        // reading them as markup.
        n->heading->setTextFormat(Qt::PlainText);
        QFont bold = n->heading->font();
        bold.setBold(true);
        n->heading->setFont(bold);
        n->body = new QLabel(n->row);
        n->body->setTextFormat(Qt::PlainText);
        n->body->setWordWrap(true);
        n->body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        words->addWidget(n->heading);
        words->addWidget(n->body);
        h->addLayout(words, 1);
        n->activity = new QPushButton(QStringLiteral("Show in Activity"), n->row);
        n->activity->setObjectName(QStringLiteral("cmdNoticeActivity"));
        n->dismiss = new QPushButton(QStringLiteral("Dismiss"), n->row);
        n->dismiss->setObjectName(QStringLiteral("cmdNoticeDismiss"));
        // A notice never takes the keyboard from what the operator is doing.
        n->activity->setFocusPolicy(Qt::ClickFocus);
        n->dismiss->setFocusPolicy(Qt::ClickFocus);
        h->addWidget(n->activity, 0, Qt::AlignTop);
        h->addWidget(n->dismiss, 0, Qt::AlignTop);
        // The buttons hold the entry's address, not its index, because indexes shift as other
        // notices are dismissed. The address stays valid when the vector grows: that moves the
        // unique_ptr, not the Notice.
        Notice* raw = n.get();
        connect(n->dismiss, &QPushButton::clicked, this, [this, raw] {
            for (size_t k = 0; k < m_notices.size(); ++k) {
                if (m_notices[k].get() == raw) dismiss(static_cast<int>(k));
            }
        });
        // The record is read at the click, so the button follows later repeats of the notice.
        connect(n->activity, &QPushButton::clicked, this, [this, raw] {
            if (m_showActivity) m_showActivity(raw->record);
        });
        m_layout->addWidget(n->row);
        m_notices.push_back(std::move(n));
        // push_back may have moved the vector's storage, so the iterator is taken anew.
        it = m_notices.end() - 1;
    }
    Notice& n = **it;
    if (!n.texts.contains(text)) n.texts << text;
    if (!detail.isEmpty() && !n.details.contains(detail)) n.details << detail;
    // The control character keeps text and detail apart: without it "ab" with "c" and "a" with
    // "bc" would count as one event.
    ++n.events[text + QChar(0x1F) + detail];
    if (!detail.isEmpty()) ++n.detailRepeats[detail];
    ++n.repeats;
    // An event without a record leaves the earlier number, so the button still has one to show.
    if (record > 0) n.record = record;
    n.last = QDateTime::currentDateTime();
    refresh(n);
    setVisible(true);
}

void NoticeArea::refresh(Notice& n) const
{
    QString heading = n.title + QStringLiteral("  \u2013  ") +
                      QLocale().toString(n.last.time(), QStringLiteral("HH:mm:ss"));
    // One event that came again is counted; different ones are listed.
    if (n.events.size() == 1 && n.repeats > 1) heading += QStringLiteral("  (%1 times)").arg(n.repeats);
    n.heading->setText(heading);
    QStringList lines;
    for (const QString& t : n.texts) lines << MessageBoxes::displayText(t).trimmed();
    // With 10 details the first 8 are named and the line ends in "and 2 more".
    const qsizetype shown = std::min<qsizetype>(n.details.size(), kShownDetails);
    if (shown > 0) {
        QStringList named;
        for (const QString& d : n.details.mid(0, shown)) {
            // With a single event the heading already carries the count, so none is added here. If
            // X comes twice and Y once under one text, there are two events and the line reads "X
            // (2 times); Y".
            const int times = n.events.size() > 1 ? n.detailRepeats.value(d) : 1;
            named << (times > 1 ? d + QStringLiteral(" (%1 times)").arg(times) : d);
        }
        QString about = named.join(QStringLiteral("; "));
        if (n.details.size() > shown)
            about += QStringLiteral("; and %1 more (all in the activity log)").arg(n.details.size() - shown);
        lines << about;
    }
    n.body->setText(lines.join(QLatin1Char('\n')));
}

QString NoticeArea::title(int index) const
{
    // An index out of range gives an empty or null result here and in the accessors below, never
    // an access past the vector.
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->title : QString();
}

QString NoticeArea::text(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->body->text() : QString();
}

int NoticeArea::repeats(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->repeats : 0;
}

QString NoticeArea::heading(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->heading->text() : QString();
}

QStringList NoticeArea::details(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->details : QStringList();
}

QPushButton* NoticeArea::dismissButton(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->dismiss : nullptr;
}

QPushButton* NoticeArea::activityButton(int index) const
{
    return index >= 0 && index < count() ? m_notices[static_cast<size_t>(index)]->activity : nullptr;
}

void NoticeArea::dismiss(int index)
{
    if (index < 0 || index >= count()) return;
    // The row is hidden at once but deleted later, because this call can come from the clicked
    // signal of the row's own Dismiss button, which must outlive that signal.
    const auto it = m_notices.begin() + index;
    (*it)->row->hide();
    (*it)->row->deleteLater();
    // Last use of the iterator: erasing destroys the Notice, and with it the pointer to the row.
    m_notices.erase(it);
    if (m_notices.empty()) setVisible(false);
}
