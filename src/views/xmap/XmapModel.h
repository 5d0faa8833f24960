#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The crosspoint grid as the map view shows it: one row per output, one
// column per input, each cell holding the picture the view last put there.
// The inhibits are held beside the pictures, so that an inhibit the
// switcher made a crosspoint over (a conflict) is still known, and drawn,
// when the switcher breaks it again. The model never reads the system model
// or the database itself; FrmXmap fills it.
//
// The header rows and columns of the grid (output labels and numbers at the
// left, input labels written vertically and numbers on top) are the model's
// header data. cellText()/cellPicture() read the grid the way the operator
// sees it: rows 0-1 and columns 0-1 are the headers, cell (o + 1, i + 1) is
// the crosspoint of output o and input i.
class XmapModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Picture : uint8_t {
        None,
        GreenDot,  // connected, output mode 0
        RedDot,    // inhibited
        BlueDot,   // connected, output mode 1: a call (or not known which)
        BlueP,     // connected, output mode 1: a priority listen this view made
    };
    // What the view last asked the switcher to make of a crosspoint, so a
    // connected one can be told apart where the mode byte cannot (talk or
    // listen in mode 0, call or priority listen in mode 1). Unknown for a
    // crosspoint the view has not touched.
    enum class Made : uint8_t { Unknown, Talk, Listen, Call, PriorityListen };
    // A take on the crosspoint waits for the switcher's map, or the
    // switcher did not confirm it in time.
    enum class Mark : uint8_t { None, Pending, NotConfirmed };
    // A change the desk's preset holds for the crosspoint (Preset mode),
    // not yet taken: it makes the crosspoint or breaks it; Refused when the
    // gate would refuse it now (the crosspoint is inhibited, the output
    // locked), so the operator sees it before the take.
    enum class Selection : uint8_t { None, Makes, Breaks, Refused };
    enum Role {
        PictureRole = Qt::UserRole + 1,  // Picture as int (cells)
        NumberRole,                      // "01" / "001" (headers)
        MarkRole,                        // Mark as int (cells)
        LastKnownRole,                   // bool: the map is not live (cells)
        LockRole,                        // "locked by NAME at 14:03", empty if not (output headers)
        InhibitedRole,                   // bool: the crosspoint is inhibited (cells)
        SelectionRole,                   // Selection as int (cells)
    };

    explicit XmapModel(QObject* parent = nullptr);

    // A fresh grid of `channels` outputs by `channels` inputs: no pictures,
    // empty headers. The two band colours alternate every two output rows.
    void reset(int channels, QColor oddBand, QColor evenBand);
    int channels() const { return m_channels; }

    // Output and input numbers are 1-based. Setting pictures emits nothing;
    // the caller announces the rows it changed with rowChanged/allChanged so
    // that a repaint of one output costs one row.
    Picture picture(int output, int input) const;
    void setPicture(int output, int input, Picture p);
    // Whether the crosspoint is inhibited, whatever the switcher made: a
    // free inhibited cell shows the red ball, a made one its connection
    // picture with the inhibit ring around it.
    bool inhibited(int output, int input) const;
    void setInhibited(int output, int input, bool inhibited);
    Made made(int output, int input) const;
    void setMade(int output, int input, Made m);
    // `origin` is who sent the take the mark stands for (for the tip).
    Mark mark(int output, int input) const;
    void setMark(int output, int input, Mark m, const QString& origin = {});
    // `why` is the refusal a Refused selection would meet (for the tip).
    Selection selection(int output, int input) const;
    void setSelection(int output, int input, Selection s, const QString& why = {});
    void rowChanged(int output);
    void allChanged();

    // What the grid holds is the last state the switcher reported, not live
    // (the link is down, or its map has not come again since it came back).
    void setLastKnown(bool lastKnown);
    bool lastKnown() const { return m_lastKnown; }

    void setOutputHeader(int output, const QString& label, const QString& number);
    // `name` is the label as stored, for tips and accessible names.
    void setInputHeader(int input, const QString& verticalLabel, const QString& number,
                        const QString& name = {});
    void headersChanged();
    // The lock of an output, as its row header shows it: "locked by NAME at
    // 14:03", empty for an output that takes every origin's takes. Emits the
    // header change of that row.
    void setOutputLock(int output, const QString& text);
    QString outputLock(int output) const;
    QString outputLabel(int output) const;
    QString outputNumber(int output) const;
    QString inputLabel(int input) const;  // the vertical text, lines ended by CR
    QString inputNumber(int input) const;
    QString inputName(int input) const;  // the label on one line

    // The word for what a cell shows: "talk", "listen/sum", "call",
    // "priority listen", "inhibited" or "none".
    static QString stateWord(Picture p, Made m = Made::Unknown);
    // "Output 5 Cam 1 ← Input 3 TD Mic: talk", the tip of a crosspoint.
    QString cellTip(int output, int input) const;
    // "Output 5 Cam 1 ← Input 3 TD Mic": the crosspoint by number and label.
    QString crosspointName(int output, int input) const;
    // "Output 5 Cam 1, Input 3 TD Mic", its accessible name.
    QString cellName(int output, int input) const;

    // The grid of channels + 2 rows and columns as the operator reads it.
    int gridRows() const { return m_channels + 2; }
    QString cellText(int row, int col) const;
    Picture cellPicture(int row, int col) const;
    QColor cellBackground(int row, int col) const;  // invalid for header cells

    QColor bandColour(int output) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool inRange(int n) const { return n >= 1 && n <= m_channels; }
    size_t cell(int output, int input) const
    {
        return static_cast<size_t>(output - 1) * static_cast<size_t>(m_channels) +
               static_cast<size_t>(input - 1);
    }

    struct Header {
        QString label;
        QString number;
        QString name;
    };

    int m_channels = 0;
    std::vector<Picture> m_pictures;
    std::vector<bool> m_inhibited;
    std::vector<Made> m_made;
    std::vector<Mark> m_marks;
    QHash<size_t, QString> m_markOrigins;
    std::vector<Selection> m_selections;
    QHash<size_t, QString> m_refusals;  // why a Refused selection would be refused
    bool m_lastKnown = false;
    std::vector<Header> m_outputs;  // index output - 1
    std::vector<QString> m_locks;   // index output - 1
    std::vector<Header> m_inputs;   // index input - 1
    std::array<QColor, 2> m_bands;
};
