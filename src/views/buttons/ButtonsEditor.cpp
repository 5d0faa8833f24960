/*
 * Applies the programming rules to one button of the current station by reading and writing its
 * Type, First and Prog fields through the store. Nothing is cached, so each call works on the
 * station the store's cursor stands on at that moment. The editing calls that return a caption
 * look it up by label row, where External operations use the rows 64 above the position: position
 * 5 is row 69.
 */
#include "views/buttons/ButtonsEditor.h"

#include "core/System.h"
#include "db/Schema.h"

using namespace ButtonsOperations;

namespace {

const QString kNone = QStringLiteral("NONE");

// The row that position `first` names: an external destination for External.
int rowOf(int code, int first) { return code == kExternal ? first + 64 : first; }

}  // namespace

int ButtonsEditor::type(int n) const { return m_store.intValue(Schema::buttonType(n), kInactive); }

int ButtonsEditor::first(int n) const { return m_store.intValue(Schema::buttonFirst(n), 0); }

QString ButtonsEditor::prog(int n) const { return m_store.text(Schema::buttonProg(n)); }

int ButtonsEditor::positions() const { return m_store.system().m.ChkBoxCount; }

QString ButtonsEditor::tileCaption(int n) const
{
    const int f = first(n);
    if (f == 0) return kNone;
    return m_store.labelOfRow(rowOf(type(n), f), QStringLiteral("Label")).value_or(kNone);
}

ButtonsEditor::PositionResult ButtonsEditor::setPosition(int n, int k, bool on)
{
    PositionResult r;
    // With positions 3 and 7 selected, clearing 3 makes First 7. Clearing 7 as well leaves no
    // lowest position, so First becomes 1 and the Type Inactive.
    const QString flags = ButtonsFlags::with(prog(n), k, on, positions());
    const int lowest = ButtonsFlags::lowestSet(flags, positions());
    ButtonsStore::Fields fields = {{Schema::buttonProg(n), flags}};
    if (lowest > 0) {
        fields.append({Schema::buttonFirst(n), lowest});
    } else {
        fields.append({Schema::buttonFirst(n), 1});
        fields.append({Schema::buttonType(n), kInactive});
        r.madeInactive = true;
    }
    r.stored = m_store.store(fields);
    if (!r.stored) {
        // Nothing changed: the tile keeps showing what is stored.
        r.madeInactive = false;
        r.tileCaption = tileCaption(n);
    } else if (lowest > 0) {
        // The lowest position just stored is used directly; the Type was not part of this edit, so
        // the stored one still decides the row.
        r.tileCaption = m_store.labelOfRow(rowOf(type(n), lowest), QStringLiteral("Label")).value_or(kNone);
    } else {
        r.tileCaption = kNone;
    }
    return r;
}

QString ButtonsEditor::chooseOperation(int n, int c)
{
    m_store.store({{Schema::buttonType(n), c}});
    if (c == kInactive || !isKnown(c)) return QStringLiteral("INACTIVE");
    const QString field =
        (c == kListen || c == kPListen) ? QStringLiteral("InLabel") : QStringLiteral("Label");
    // The row follows from the operation just chosen, so switching to or from External changes the
    // caption although First stays the same.
    return m_store.labelOfRow(rowOf(c, first(n)), field).value_or(kNone);
}

// False covers three cases: no station, a position still selected, and a failed store.
bool ButtonsEditor::checkForInactive(int n)
{
    if (!m_store.hasStation()) return false;
    if (prog(n).contains(QLatin1Char('1'))) return false;
    return m_store.store({{Schema::buttonFirst(n), 1}, {Schema::buttonType(n), kInactive}});
}
