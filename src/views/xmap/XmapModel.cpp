/*
 * Holds the state of a square grid of outputs (rows) and inputs (columns) and serves it to views
 * through item roles. The cell states lie in flat arrays that share the index from cell(), while
 * texts needed for few cells sit in maps under the same index. Outputs and inputs are numbered
 * from 1 in the methods, whereas Qt's rows, columns and sections count from 0. The setters for
 * cells and header texts store without a signal, so a caller fills in what it needs and then calls
 * rowChanged, allChanged or headersChanged; setOutputLock and setLastKnown signal for themselves.
 */
#include "views/xmap/XmapModel.h"

#include <QBrush>

XmapModel::XmapModel(QObject* parent) : QAbstractTableModel(parent) {}

// Sizes every array for the new channel count and empties it, so headers, locks and cell states
// must all be filled in again afterwards. A negative count becomes 0, an empty table. The
// last-known flag is not touched and carries over.
void XmapModel::reset(int channels, QColor oddBand, QColor evenBand)
{
    beginResetModel();
    m_channels = channels > 0 ? channels : 0;
    // Cell arrays need n * n entries, 64 for 8 channels, but headers and locks need n; widening to
    // size_t first keeps the product out of int arithmetic.
    const auto n = static_cast<size_t>(m_channels);
    m_pictures.assign(n * n, Picture::None);
    m_inhibited.assign(n * n, false);
    m_made.assign(n * n, Made::Unknown);
    m_marks.assign(n * n, Mark::None);
    m_markOrigins.clear();
    m_selections.assign(n * n, Selection::None);
    m_refusals.clear();
    m_outputs.assign(n, Header{});
    m_locks.assign(n, QString());
    m_inputs.assign(n, Header{});
    m_bands = {oddBand, evenBand};
    endResetModel();
}

// A pair out of range reads as None, just like an empty cell, so callers need no check of their
// own but cannot tell the two apart.
XmapModel::Picture XmapModel::picture(int output, int input) const
{
    if (!inRange(output) || !inRange(input)) return Picture::None;
    return m_pictures[cell(output, input)];
}

void XmapModel::setPicture(int output, int input, Picture p)
{
    if (!inRange(output) || !inRange(input)) return;
    m_pictures[cell(output, input)] = p;
}

bool XmapModel::inhibited(int output, int input) const
{
    return inRange(output) && inRange(input) && m_inhibited[cell(output, input)];
}

// Kept apart from the picture because a cell can show a made crosspoint and be inhibited as well;
// cellTip then names both.
void XmapModel::setInhibited(int output, int input, bool inhibited)
{
    if (!inRange(output) || !inRange(input)) return;
    m_inhibited[cell(output, input)] = inhibited;
}

// Refines the wording of a green dot in stateWord; the other pictures read the same whatever is
// stored here.
XmapModel::Made XmapModel::made(int output, int input) const
{
    if (!inRange(output) || !inRange(input)) return Made::Unknown;
    return m_made[cell(output, input)];
}

void XmapModel::setMade(int output, int input, Made m)
{
    if (!inRange(output) || !inRange(input)) return;
    m_made[cell(output, input)] = m;
}

XmapModel::Mark XmapModel::mark(int output, int input) const
{
    if (!inRange(output) || !inRange(input)) return Mark::None;
    return m_marks[cell(output, input)];
}

void XmapModel::setMark(int output, int input, Mark m, const QString& origin)
{
    if (!inRange(output) || !inRange(input)) return;
    m_marks[cell(output, input)] = m;
    // Clearing a mark drops its origin too, so the map holds entries for marked cells alone.
    // Setting a mark again replaces the earlier origin.
    if (m == Mark::None)
        m_markOrigins.remove(cell(output, input));
    else
        m_markOrigins.insert(cell(output, input), origin);
}

XmapModel::Selection XmapModel::selection(int output, int input) const
{
    if (!inRange(output) || !inRange(input)) return Selection::None;
    return m_selections[cell(output, input)];
}

void XmapModel::setSelection(int output, int input, Selection s, const QString& why)
{
    if (!inRange(output) || !inRange(input)) return;
    m_selections[cell(output, input)] = s;
    // The reason is kept for Refused alone, where cellTip prints it; with another selection `why`
    // is ignored and an earlier reason is removed.
    if (s == Selection::Refused)
        m_refusals.insert(cell(output, input), why);
    else
        m_refusals.remove(cell(output, input));
}

// One flag covers the whole table, so a change is announced for all cells at once. An empty table
// has no valid corner indexes, hence the check before the signal.
void XmapModel::setLastKnown(bool lastKnown)
{
    if (m_lastKnown == lastKnown) return;
    m_lastKnown = lastKnown;
    if (m_channels > 0) emit dataChanged(index(0, 0), index(m_channels - 1, m_channels - 1), {LastKnownRole});
}

// Announces one output's cells after silent setters have run: output 5 is row 4, from column 0 to
// the last.
void XmapModel::rowChanged(int output)
{
    if (!inRange(output)) return;
    emit dataChanged(index(output - 1, 0), index(output - 1, m_channels - 1), {PictureRole});
}

void XmapModel::allChanged()
{
    if (m_channels == 0) return;
    emit dataChanged(index(0, 0), index(m_channels - 1, m_channels - 1), {PictureRole});
}

// Output headers leave the name empty, as only inputName reads that field. Views learn of the new
// text from headersChanged.
void XmapModel::setOutputHeader(int output, const QString& label, const QString& number)
{
    if (!inRange(output)) return;
    m_outputs[static_cast<size_t>(output - 1)] = {label, number, {}};
}

void XmapModel::setInputHeader(int input, const QString& verticalLabel, const QString& number,
                               const QString& name)
{
    if (!inRange(input)) return;
    m_inputs[static_cast<size_t>(input - 1)] = {verticalLabel, number, name};
}

void XmapModel::setOutputLock(int output, const QString& text)
{
    // The range test must come first, since the comparison indexes m_locks with output - 1. An
    // unchanged text sends no signal, so repeated updates cost no repaint.
    if (!inRange(output) || m_locks[static_cast<size_t>(output - 1)] == text) return;
    m_locks[static_cast<size_t>(output - 1)] = text;
    emit headerDataChanged(Qt::Vertical, output - 1, output - 1);
}

QString XmapModel::outputLock(int output) const
{
    return inRange(output) ? m_locks[static_cast<size_t>(output - 1)] : QString();
}

void XmapModel::headersChanged()
{
    if (m_channels == 0) return;
    emit headerDataChanged(Qt::Vertical, 0, m_channels - 1);
    emit headerDataChanged(Qt::Horizontal, 0, m_channels - 1);
}

QString XmapModel::outputLabel(int output) const
{
    return inRange(output) ? m_outputs[static_cast<size_t>(output - 1)].label : QString();
}

QString XmapModel::outputNumber(int output) const
{
    return inRange(output) ? m_outputs[static_cast<size_t>(output - 1)].number : QString();
}

QString XmapModel::inputLabel(int input) const
{
    return inRange(input) ? m_inputs[static_cast<size_t>(input - 1)].label : QString();
}

QString XmapModel::inputNumber(int input) const
{
    return inRange(input) ? m_inputs[static_cast<size_t>(input - 1)].number : QString();
}

// The stored name wins. Otherwise the one-character lines are joined and blank ones vanish: "C",
// "A", "M", "", "1" reads "CAM1".
QString XmapModel::inputName(int input) const
{
    if (!inRange(input)) return {};
    const Header& h = m_inputs[static_cast<size_t>(input - 1)];
    if (!h.name.isEmpty()) return h.name;
    // Without a stored name: the vertical text read across.
    QString across;
    for (const QString& line : h.label.split(QChar(13))) across += line.trimmed();
    return across;
}

// Made matters for the green dot alone, and anything but Listen, Unknown included, reads as
// "talk". None leaves the switch and gets the word at the end.
QString XmapModel::stateWord(Picture p, Made m)
{
    switch (p) {
    case Picture::GreenDot: return m == Made::Listen ? QStringLiteral("listen/sum") : QStringLiteral("talk");
    case Picture::BlueDot: return QStringLiteral("call");
    case Picture::BlueP: return QStringLiteral("priority listen");
    case Picture::RedDot: return QStringLiteral("inhibited");
    case Picture::None: break;
    }
    return QStringLiteral("none");
}

namespace {

// "Output 5 Cam 1", or "Output 5" without a label.
QString part(const QString& what, int n, const QString& label)
{
    // Labels are padded to their field on the wire; the name reads without.
    QString text = what + QLatin1Char(' ') + QString::number(n);
    // A label of nothing but spaces trims to empty and counts as no label, so no trailing space is
    // left behind the number.
    if (const QString name = label.trimmed(); !name.isEmpty()) text += QLatin1Char(' ') + name;
    return text;
}

}  // namespace

QString XmapModel::cellName(int output, int input) const
{
    return part(QStringLiteral("Output"), output, outputLabel(output)) + QStringLiteral(", ") +
           part(QStringLiteral("Input"), input, inputName(input));
}

QString XmapModel::crosspointName(int output, int input) const
{
    return part(QStringLiteral("Output"), output, outputLabel(output)) + QStringLiteral(" \u2190 ") +
           part(QStringLiteral("Input"), input, inputName(input));
}

// Builds the tip in up to three lines: the crosspoint with its state, then a take's mark, then a
// preset selection. A talk crosspoint that is also inhibited gives a first line such as "Output 5
// Cam 1 ← Input 3 Mic: talk, inhibited".
QString XmapModel::cellTip(int output, int input) const
{
    const Picture shown = picture(output, input);
    QString tip =
        crosspointName(output, input) + QStringLiteral(": ") + stateWord(shown, made(output, input));
    // A red dot already reads "inhibited" through stateWord, so the word is not added twice.
    if (inhibited(output, input) && shown != Picture::RedDot) tip += QStringLiteral(", inhibited");
    const QString origin = m_markOrigins.value(cell(output, input));
    switch (mark(output, input)) {
    case Mark::Pending:
        tip +=
            QStringLiteral("\ntake pending: waiting for the switcher to confirm it (sent by %1)").arg(origin);
        break;
    case Mark::NotConfirmed:
        tip += QStringLiteral("\ntake not confirmed by the switcher (sent by %1)").arg(origin);
        break;
    case Mark::None: break;
    }
    switch (selection(output, input)) {
    case Selection::Makes: tip += QStringLiteral("\nselected in the preset: to be made at Take"); break;
    case Selection::Breaks: tip += QStringLiteral("\nselected in the preset: to be broken at Take"); break;
    case Selection::Refused:
        tip += QStringLiteral("\nselected in the preset, but a take would be refused now: %1")
                   .arg(m_refusals.value(cell(output, input)));
        break;
    case Selection::None: break;
    }
    return tip;
}

// Uses sheet coordinates, in which two rows and two columns of headers come before the cells: row
// 0, column 2 is the label of input 1, and row 2, column 1 the number of output 1. In the corner
// the input number is 0 or -1, which gives an empty text. Cells give no text, as their content is
// a picture.
QString XmapModel::cellText(int row, int col) const
{
    if (row == 0) return inputLabel(col - 1);
    if (row == 1) return inputNumber(col - 1);
    if (col == 0) return outputLabel(row - 1);
    if (col == 1) return outputNumber(row - 1);
    return {};
}

XmapModel::Picture XmapModel::cellPicture(int row, int col) const { return picture(row - 1, col - 1); }

// Takes the same sheet coordinates as cellText. Header cells and positions outside the grid get an
// invalid colour, which tells the caller there is no band.
QColor XmapModel::cellBackground(int row, int col) const
{
    if (row < 2 || col < 2 || !inRange(row - 1) || !inRange(col - 1)) return {};
    return bandColour(row - 1);
}

// Expects an output of 1 or more, which both callers ensure. Output 5 gives (4 / 2) % 2 = 0 and so
// returns to the first colour.
QColor XmapModel::bandColour(int output) const
{
    // Outputs 1 and 2 take the first colour, 3 and 4 the second, and so on.
    return m_bands[static_cast<size_t>(((output - 1) / 2) % 2)];
}

// A valid parent is a cell, and cells in a flat table have no children, so it must give 0.
int XmapModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_channels; }

int XmapModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_channels; }

QVariant XmapModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const int output = index.row() + 1;
    const int input = index.column() + 1;
    switch (role) {
    // The enums travel as plain ints, so a reader of these roles has to cast them back to the enum
    // type.
    case PictureRole: return static_cast<int>(picture(output, input));
    case MarkRole: return static_cast<int>(mark(output, input));
    case SelectionRole: return static_cast<int>(selection(output, input));
    case InhibitedRole: return inhibited(output, input);
    case LastKnownRole: return m_lastKnown;
    case Qt::BackgroundRole: return QBrush(bandColour(output));
    case Qt::ToolTipRole: return cellTip(output, input);
    case Qt::AccessibleTextRole: return cellName(output, input);
    // Gives the state and the selection but not the position, which AccessibleTextRole supplies
    // through cellName.
    case Qt::AccessibleDescriptionRole: {
        const Picture shown = picture(output, input);
        const QString word = stateWord(shown, made(output, input));
        QString description = inhibited(output, input) && shown != Picture::RedDot
                                  ? word + QStringLiteral(", inhibited")
                                  : word;
        switch (selection(output, input)) {
        case Selection::Makes: description += QStringLiteral(", selected to be made"); break;
        case Selection::Breaks: description += QStringLiteral(", selected to be broken"); break;
        case Selection::Refused: description += QStringLiteral(", selected, would be refused"); break;
        case Selection::None: break;
        }
        return description;
    }
    default: return {};
    }
}

// Vertical sections are outputs and horizontal ones inputs, with section 0 standing for number 1.
// Locks exist for outputs alone, so an input gives an empty LockRole text, the same as an unlocked
// output.
QVariant XmapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int n = section + 1;
    const bool outputs = orientation == Qt::Vertical;
    switch (role) {
    case Qt::DisplayRole: return outputs ? outputLabel(n) : inputLabel(n);
    case NumberRole: return outputs ? outputNumber(n) : inputNumber(n);
    case LockRole: return outputs ? outputLock(n) : QString();
    case Qt::ToolTipRole: {
        const QString lock = outputs ? outputLock(n) : QString();
        // An invalid variant, rather than an empty string, says that an unlocked output has no tip
        // at all.
        return lock.isEmpty() ? QVariant() : QVariant(lock);
    }
    default: return {};
    }
}

Qt::ItemFlags XmapModel::flags(const QModelIndex& index) const
{
    // Cells can be made current but hold nothing to edit.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
