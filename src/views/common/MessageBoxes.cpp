/*
 * Gathers messages by title and icon into non-blocking boxes. show() finds or creates the Gathered
 * entry, updates its counts, texts and details, then either opens a box or refreshes the one on
 * the screen. Each entry in m_open belongs to one box, and the box's finished signal leads to
 * forget(), which drops the entry and reports when none is left. The boxes are held through
 * QPointer, since a parent window may delete them first.
 */
#include "views/common/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

struct MessageBoxes::Gathered {
    QPointer<QMessageBox> box;
    QString title;
    Ui::Icon icon = Ui::Icon::Information;
    int count = 0;
    QTime last;
    struct Text {
        QString text;
        int count = 0;
    };
    std::vector<Text> texts;  // distinct texts in the order they came
    QStringList details;
    int detailsLeftOut = 0;
};

namespace {

QMessageBox::Icon boxIcon(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Critical: return QMessageBox::Critical;
    case Ui::Icon::Exclamation: return QMessageBox::Warning;
    case Ui::Icon::Information: break;
    }
    return QMessageBox::Information;
}

QString oneLine(const QString& text)
{
    QString t = MessageBoxes::displayText(text).trimmed();
    t.replace(QChar(10), QLatin1Char(' '));
    return t.simplified();
}

}  // namespace

MessageBoxes::MessageBoxes(QWidget* owner) : QObject(owner), m_owner(owner) {}

// Entries whose box went with its parent hold a null pointer here, and deleting null does nothing.
MessageBoxes::~MessageBoxes()
{
    // Boxes without a parent are not deleted with the owner.
    for (const auto& g : m_open) delete g->box.data();
}

// CR LF pairs go first; otherwise "a\r\nb" would turn into two line breaks instead of one.
QString MessageBoxes::displayText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar(13), QChar(10));
    return t;
}

MessageBoxes::Gathered* MessageBoxes::find(const QString& title, Ui::Icon icon) const
{
    for (const auto& g : m_open) {
        // An entry whose box has been deleted is passed over, so the next message of that title
        // and icon opens a new box.
        if (g->box && g->title == title && g->icon == icon) return g.get();
    }
    return nullptr;
}

// `standalone` counts only when a new box opens; a message gathered into an open box leaves that
// box's parent as it is. Three messages "A", "B", "A" of one title and icon give count 3 and the
// texts A (2) and B (1), while the box's main text stays "A".
void MessageBoxes::show(const QString& title, Ui::Icon icon, const QString& text, const QString& detail,
                        bool standalone)
{
    Gathered* g = find(title, icon);
    const bool fresh = g == nullptr;
    if (fresh) {
        m_open.push_back(std::make_unique<Gathered>());
        g = m_open.back().get();
        g->title = title;
        g->icon = icon;
    }
    ++g->count;
    g->last = QTime::currentTime();
    const auto same = std::find_if(g->texts.begin(), g->texts.end(),
                                   [&](const Gathered::Text& t) { return t.text == text; });
    if (same != g->texts.end())
        ++same->count;
    else
        g->texts.push_back({text, 1});
    // A detail already listed is not repeated. Past kMaxDetails they are only counted: 258
    // different details list 256 and end with "… and 2 more". Those left out are not remembered,
    // so one that comes again is counted again.
    if (!detail.isEmpty() && !g->details.contains(detail)) {
        if (g->details.size() < kMaxDetails)
            g->details << detail;
        else
            ++g->detailsLeftOut;
    }
    if (fresh)
        open(*g, standalone);
    else
        refresh(*g);
}

void MessageBoxes::open(Gathered& g, bool standalone)
{
    // A hidden owner is not used as parent; the box then stands alone and the destructor has to
    // delete it.
    QWidget* parent = !standalone && m_owner != nullptr && m_owner->isVisible() ? m_owner : nullptr;
    auto* box =
        new QMessageBox(boxIcon(g.icon), g.title, displayText(g.texts.front().text), QMessageBox::Ok, parent);
    g.box = box;
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowModality(Qt::ApplicationModal);
    refresh(g);
    // The box is captured by pointer because the Gathered entry may be gone by the time other code
    // looks for it; forget() finds the entry again from the box.
    connect(box, &QDialog::finished, this, [this, box] { forget(box); });
    box->show();
}

void MessageBoxes::refresh(Gathered& g) const
{
    QMessageBox* box = g.box;
    if (box == nullptr) return;
    if (g.count > 1) {
        box->setInformativeText(
            tr("(%1 times, last at %2)").arg(g.count).arg(g.last.toString(QStringLiteral("HH:mm:ss"))));
    }
    // The texts are listed only when they differ, each on one line with its own count, then a
    // blank line and the details. A single repeated text needs only the count above.
    QStringList lines;
    if (g.texts.size() > 1) {
        for (const Gathered::Text& t : g.texts)
            lines << (t.count > 1 ? tr("%1 (%2 times)").arg(oneLine(t.text)).arg(t.count) : oneLine(t.text));
        if (!g.details.isEmpty()) lines << QString();
    }
    lines << g.details;
    if (g.detailsLeftOut > 0) lines << tr("… and %1 more").arg(g.detailsLeftOut);
    if (!lines.isEmpty()) box->setDetailedText(lines.join(QLatin1Char('\n')));
}

void MessageBoxes::addAction(const QString& title, Ui::Icon icon, const QString& caption,
                             const QString& objectName, std::function<void()> action)
{
    Gathered* g = find(title, icon);
    if (g == nullptr || g->box == nullptr) return;
    QMessageBox* box = g->box;
    QPushButton* button = box->addButton(caption, QMessageBox::AcceptRole);
    button->setObjectName(objectName);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, button, run = std::move(action)](QAbstractButton* b) {
                // The zero timer lets the click be handled to its end before the action runs, and
                // `this` as its context drops the action if this object is destroyed first.
                if (b == button) QTimer::singleShot(0, this, run);
            });
}

std::vector<QMessageBox*> MessageBoxes::boxes() const
{
    std::vector<QMessageBox*> out;
    for (const auto& g : m_open) {
        if (g->box) out.push_back(g->box);
    }
    return out;
}

void MessageBoxes::closeAll()
{
    // boxes() returns a copy, which the loop needs: done() emits finished, and forget() then
    // erases from m_open. No button is clicked this way, so actions from addAction() do not run.
    for (QMessageBox* box : boxes()) box->done(QMessageBox::Ok);
}

void MessageBoxes::forget(const QMessageBox* box)
{
    const auto it = std::find_if(m_open.begin(), m_open.end(), [&](const auto& g) { return g->box == box; });
    if (it == m_open.end()) return;
    if (QMessageBox* b = (*it)->box) {
        b->hide();
        // This runs inside the box's own finished signal, so the box may not be deleted at once.
        b->deleteLater();
    }
    // The entry goes before the signal, so a listener to allClosed() finds empty() true and may
    // show a new box.
    m_open.erase(it);
    if (m_open.empty()) emit allClosed();
}
