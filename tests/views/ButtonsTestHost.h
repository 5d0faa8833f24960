#pragma once

#include "core/TableCursor.h"
#include "support/TestViewHost.h"
#include "views/buttons/ButtonsCheckGrid.h"
#include "views/buttons/ButtonsNavPanel.h"
#include "views/buttons/ButtonsOperationBox.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/FrmButtons.h"
#include "views/buttons/OptoPage.h"
#include "views/buttons/RelayPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include "views/buttons/ButtonsTabSet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// The main window as the button programming view sees it (support's
// TestViewHost, whose new database may first be changed by SQL), with the
// view it opens on a station.
class ButtonsTestHost final : public TestViewHost {
public:
    explicit ButtonsTestHost(const QStringList& masterSql = {}) : TestViewHost(64, masterSql)
    {
        EXPECT_TRUE(opened);
    }

    FrmButtons* buttonsView() { return view.get(); }

    TableCursor& rs() { return *sys.m.StationsRs; }
    int station() { return rs().intValue(QStringLiteral("StationNum")); }

    // Opens the view on station `n` (the cursor's row when it opens).
    FrmButtons& open(int n = 1)
    {
        EXPECT_TRUE(rs().seek(n));
        view = std::make_unique<FrmButtons>(*this);
        return *view;
    }

    // Every field of every Stations row, read through a second connection.
    using Table = std::map<int, std::map<QString, QVariant>>;
    Table snapshot()
    {
        Table t;
        DbError err;
        auto c = db.openSecondConnection(&err);
        QSqlQuery q(c->database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM Stations")));
        while (q.next()) {
            const QSqlRecord r = q.record();
            auto& row = t[r.value(0).toInt()];
            for (int i = 0; i < r.count(); ++i) row[r.fieldName(i)] = r.value(i);
        }
        return t;
    }
    // What differs between two snapshots, as "row/field".
    static QStringList changes(const Table& a, const Table& b)
    {
        QStringList out;
        for (const auto& [row, fields] : a)
            for (const auto& [name, v] : fields)
                if (b.at(row).at(name) != v) out << QStringLiteral("%1/%2").arg(row).arg(name);
        return out;
    }

    std::unique_ptr<FrmButtons> view;
};

// Short names for the controls the tests drive as an operator would.
inline QCheckBox* stationBox(FrmButtons& v, int k) { return v.stationFrame()->box(k); }
inline QCheckBox* optoBox(FrmButtons& v, int k) { return v.optoPage()->frame()->box(k); }
inline QCheckBox* relayBox(FrmButtons& v, int r) { return v.relayPage()->frame()->box(r); }
inline QComboBox* buttonList(FrmButtons& v) { return v.navigation()->cmbButton(); }
inline QComboBox* channelList(FrmButtons& v) { return v.navigation()->cmbOptoChan(); }
inline void choose(FrmButtons& v, int code) { v.buttonOptions()->option(code)->click(); }
inline void chooseOpto(FrmButtons& v, int code) { v.optoPage()->options()->option(code)->click(); }
inline QString fieldText(ButtonsTestHost& h, const QString& f) { return h.rs().text(f); }
inline int fieldInt(ButtonsTestHost& h, const QString& f) { return h.rs().intValue(f, -1); }

// 64 characters of "0" with "1" at the given positions.
inline QString flags(std::initializer_list<int> on)
{
    QString s(64, QLatin1Char('0'));
    for (int k : on) s[k - 1] = QLatin1Char('1');
    return s;
}

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
