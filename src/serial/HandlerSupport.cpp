#include "serial/HandlerSupport.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>

FrameType FrameTypeOf(SwitcherTable table)
{
    switch (table) {
    case SwitcherTable::OutputLabels:
    case SwitcherTable::InputLabels: return FrameType::LabelTable;
    case SwitcherTable::Optos: return FrameType::OptoData;
    case SwitcherTable::Inhibits: return FrameType::InhibitMap;
    case SwitcherTable::Relays: return FrameType::RelayAssignments;
    case SwitcherTable::Buttons: return FrameType::ButtonData;
    case SwitcherTable::Crosspoints: return FrameType::XpointMap;
    case SwitcherTable::Gains: return FrameType::GainSettings;
    case SwitcherTable::Tally: return FrameType::Tally;
    case SwitcherTable::None: break;
    }
    return FrameType{};  // type 0, as in a report that names no table
}

void ReportFrame(System& sys, SwitcherTable table, int station, const QString& description, int bytes,
                 int status)
{
    emit sys.live.frameReported(
        {static_cast<uint8_t>(FrameTypeOf(table)), station, description, bytes, status, table});
}

void ShowStoreError(System& sys, const QString& description, const DbError& error)
{
    if (!sys.ui) return;
    // Raised by what the switcher sent, not by an action of the operator:
    // a notice that does not take the operator's hands.
    sys.ui->showNotice(QStringLiteral("Database Error"), Ui::Icon::Critical,
                       ErrorText::errorLines(QStringLiteral("Error Storing ") + description, error.number,
                                             error.description));
}

RowBatch::RowBatch(System& sys) : m_sys(sys)
{
    if (m_sys.m.ConfigDb) {
        QSqlDatabase db = m_sys.m.ConfigDb->connection();
        m_open = db.isOpen() && db.transaction();
    }
}

RowBatch::~RowBatch()
{
    if (m_open && m_sys.m.ConfigDb) rollback();
}

void RowBatch::rollback()
{
    m_sys.m.ConfigDb->connection().rollback();
    // The cursor keeps the rows it read; some of them held what was undone.
    if (m_sys.m.StationsRs) m_sys.m.StationsRs->forgetRows();
}

bool RowBatch::commit(DbError* error)
{
    if (!m_open) return true;
    m_open = false;
    QSqlDatabase db = m_sys.m.ConfigDb->connection();
    if (db.commit()) return true;
    if (error) *error = toDbError(db.lastError());
    rollback();
    return false;
}
