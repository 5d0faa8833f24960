/*
 * Turns salvos into CSV lines and back, and merges the salvos of a file into the configuration
 * database. On the way out, each salvo read from the table becomes one line per output it covers.
 * On the way in, checkFile reads the bytes, check groups the lines into salvos by name, and store
 * compares those with the table and writes the ones that differ. Checking needs no database: its
 * whole outcome travels in a FileCheck, which store examines for a read failure, an oversize file
 * and wrong lines before it touches the table.
 */
#include "db/SalvosCsv.h"

#include "core/AtomicFile.h"
#include "core/Csv.h"
#include "core/SystemModel.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/SalvoTable.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace SalvosCsv {

namespace {

// The numbers 3 and 17 become "3 17"; an empty list gives an empty cell, which check reads back as
// a silent output.
QString inputsText(const QList<int>& inputs)
{
    QStringList n;
    for (int i : inputs) n << QString::number(i);
    return n.join(QLatin1Char(' '));
}

// Where a salvo of the file stands among those read, by its name in any case.
struct Reading {
    std::vector<Salvo> salvos;
    // Holds positions rather than pointers, since the vector may move its salvos as it grows.
    QHash<QString, size_t> byName;   // folded name -> index
    QHash<QString, int> outputLine;  // folded name + output -> line
};

// Both check and store build their keys with this, so "News" and "NEWS" are one salvo throughout.
QString folded(const QString& name) { return name.toCaseFolded(); }

}  // namespace

// The map hands out the outputs in ascending order. A salvo that covers no output adds no line.
QByteArray fileOf(const std::vector<Salvo>& salvos)
{
    Csv::FileWriter file(QString::fromLatin1(kHeader));
    for (const Salvo& s : salvos) {
        for (const auto& [output, o] : s.outputs) {
            file.add({LabelsCsv::inertCell(s.name), LabelsCsv::inertCell(s.note), QString::number(output),
                      QString::fromLatin1(o.mode == 1 ? kPriority : kListen), inputsText(o.inputs)});
        }
    }
    return file.bytes();
}

bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error)
{
    std::vector<Salvo> salvos;
    if (!SalvoTable::readAll(db, &salvos, error)) return false;
    *bytes = fileOf(salvos);
    return true;
}

Checked check(const QByteArray& bytes, int channels, const std::function<bool()>& canceled)
{
    Checked out;
    Csv::Problems problems(out.errors, out.unlisted);
    const auto controlReason = [](QChar) {
        return QStringLiteral("the line holds a control character, which no salvo may hold");
    };
    // The lower of the two limits bounds output and input numbers alike.
    const int top = std::min(channels, kMaxChannels);
    Reading r;
    // Handles one line of the file. The reasons are gathered before the line is judged, so a line
    // with a bad name and a bad mode reports both at once.
    const auto take = [&](const Csv::Record& rec) {
        QStringList reasons;
        const QString name = LabelsCsv::cellText(rec.fields[0]);
        const QString note = LabelsCsv::cellText(rec.fields[1]);
        if (const QString p = SalvoRules::nameProblem(name); !p.isEmpty())
            reasons << p + QStringLiteral(" (") + Csv::quoted(name) + QLatin1Char(')');
        if (const QString p = SalvoRules::noteProblem(note); !p.isEmpty()) reasons << p;

        bool numeric = false;
        const int output = rec.fields[2].trimmed().toInt(&numeric);
        if (!numeric || output < 1 || output > top) {
            reasons << QStringLiteral("output %1 is not a number from 1 to %2")
                           .arg(Csv::quoted(rec.fields[2].trimmed()))
                           .arg(top);
        }
        SalvoOutput o;
        const QString mode = rec.fields[3].trimmed();
        if (mode.compare(QLatin1String(kPriority), Qt::CaseInsensitive) == 0) {
            o.mode = 1;
        } else if (mode.compare(QLatin1String(kListen), Qt::CaseInsensitive) != 0) {
            reasons << QStringLiteral("mode must be %1 or %2, not %3")
                           .arg(QLatin1String(kListen), QLatin1String(kPriority), Csv::quoted(mode));
        }
        // Accepts more separators than the export writes: "3; 5,7" gives 3, 5 and 7. An empty cell
        // gives no inputs and is no error.
        const QStringList inputs =
            rec.fields[4].split(QRegularExpression(QStringLiteral("[\\s;,]+")), Qt::SkipEmptyParts);
        for (const QString& t : inputs) {
            bool ok = false;
            const int input = t.toInt(&ok);
            if (!ok || input < 1 || input > top) {
                reasons
                    << QStringLiteral("input %1 is not a number from 1 to %2").arg(Csv::quoted(t)).arg(top);
                break;
            }
            if (o.inputs.contains(input)) {
                reasons << QStringLiteral("input %1 is given twice").arg(input);
                break;
            }
            o.inputs << input;
        }
        // A salvo keeps its inputs ascending, and store compares the lists element by element: "7
        // 3" must equal a stored 3, 7.
        std::sort(o.inputs.begin(), o.inputs.end());

        const QString key = folded(name);
        const auto known = r.byName.constFind(key);
        if (reasons.isEmpty() && known != r.byName.constEnd()) {
            const Salvo& s = r.salvos[known.value()];
            // The salvo's first line sets the note. Later lines may repeat it or leave it empty,
            // but a note after an empty first one counts as different.
            if (!note.isEmpty() && note != s.note)
                reasons << QStringLiteral("the note differs from the one given for %1 before")
                               .arg(Csv::quoted(s.name));
            // The line feed keeps name and number apart: without it "A1" with output 2 and "A"
            // with output 12 would share the key "a12".
            const QString outKey = key + QLatin1Char('\n') + QString::number(output);
            if (r.outputLine.contains(outKey)) {
                reasons << QStringLiteral("output %1 of %2 is given already on line %3")
                               .arg(output)
                               .arg(Csv::quoted(s.name))
                               .arg(r.outputLine.value(outKey));
            }
        }
        if (!reasons.isEmpty()) {
            problems.add(rec.line, reasons.join(QStringLiteral("; ")));
            return;
        }
        if (known == r.byName.constEnd()) {
            // Only a new name can pass the limit; further outputs of a salvo already read are
            // still taken.
            if (static_cast<int>(r.salvos.size()) >= SalvoRules::kMaxSalvos) {
                problems.add(
                    rec.line,
                    QStringLiteral("the file names more than %1 salvos").arg(SalvoRules::kMaxSalvos));
                return;
            }
            Salvo s;
            s.name = name;
            s.note = note;
            r.byName.insert(key, r.salvos.size());
            r.salvos.push_back(std::move(s));
        }
        // Reached only by a line without fault, so a refused line does not claim its output. The
        // index is looked up again below because `known` may date from before the insert.
        r.outputLine.insert(key + QLatin1Char('\n') + QString::number(output), rec.line);
        r.salvos[r.byName.value(key)].outputs[output] = std::move(o);
    };
    if (!Csv::readRecords(bytes, QString::fromLatin1(kHeader), problems, controlReason, canceled, take))
        return out;
    // One wrong line withholds all the salvos, so no part of a refused file can be stored.
    if (!out.refused()) out.salvos = std::move(r.salvos);
    return out;
}

FileCheck checkFile(const QString& path, int channels, const std::function<bool()>& canceled)
{
    FileCheck r;
    QByteArray bytes;
    // On this return `checked` is empty and does not count as refused; only `error` and `tooLarge`
    // tell that there is nothing to use.
    if (!AtomicFile::readBounded(path, kMaxFileBytes, &bytes, &r.error, &r.tooLarge)) return r;
    r.checked = check(bytes, channels, canceled);
    return r;
}

ImportResult store(ConfigDatabase& db, const FileCheck& file)
{
    ImportResult r;
    r.error = file.error;
    r.tooLarge = file.tooLarge;
    if (!r.done()) return r;
    if (file.checked.refused()) {
        r.errors = file.checked.errors;
        r.unlisted = file.checked.unlisted;
        return r;
    }
    std::vector<Salvo> stored;
    if (!SalvoTable::readAll(db.connection(), &stored, &r.error)) return r;
    // The pointers refer to elements of `stored`, which must not change while this table is in
    // use.
    QHash<QString, const Salvo*> byName;
    for (const Salvo& s : stored) byName.insert(folded(s.name), &s);
    std::vector<Salvo> changed;
    int added = 0;
    for (const Salvo& s : file.checked.salvos) {
        const Salvo* now = byName.value(folded(s.name), nullptr);
        if (now == nullptr) ++added;
        // The comparison includes the exact name, so "news" in the file replaces a stored "News"
        // even when all else is equal.
        if (now == nullptr || !(*now == s)) changed.push_back(s);
    }
    if (changed.empty()) return r;
    // Replacements do not raise the total: with 250 stored, a file of 10 salvos of which 7 are new
    // would make 257, one more than the 256 allowed.
    const int total = static_cast<int>(stored.size()) + added;
    if (total > SalvoRules::kMaxSalvos) {
        r.refusal = QStringLiteral("with the file there would be %1 salvos; at most %2 are kept")
                        .arg(total)
                        .arg(SalvoRules::kMaxSalvos);
        return r;
    }
    // Comes after the tests that can still end the import, and before the write: if the backup
    // fails, the table is left as it was.
    if (!Backups::besideMaster(db.masterPath())
             .keep(db.workingPath(), Backups::Reason::Import, &r.error, &r.backup))
        return r;
    if (!SalvoTable::write(db.connection(), changed, &r.error)) return r;
    r.changedSalvos = static_cast<int>(changed.size());
    return r;
}

ImportResult importFile(ConfigDatabase& db, const QString& path, int channels)
{
    return store(db, checkFile(path, channels));
}

}  // namespace SalvosCsv
