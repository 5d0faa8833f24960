#pragma once

#include "control/SalvoLiveness.h"
#include "control/SalvoRecall.h"
#include "db/DbError.h"
#include "db/Salvo.h"
#include "db/SalvosCsv.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

struct System;
class OperatorCommands;

// The run's salvos, for every face that works with them (the Salvos
// window, the web API, Ember+): the table in the configuration in use,
// saving the live map as a salvo, and the one recall at a time. Every change
// is recorded in the activity log ("Salvo") with its origin, and announced
// with changed().
class Salvos final : public QObject {
    Q_OBJECT
public:
    Salvos(System& sys, OperatorCommands& commands, QObject* parent = nullptr);
    ~Salvos() override;
    Q_DISABLE_COPY_MOVE(Salvos)

    struct Result {
        bool done = false;
        QString refusal;  // why nothing was changed: a name in use, a name that cannot be, ...
        DbError error;    // the store failed: nothing was changed
        // The refusal, or "Error # n - description" of the error; empty when done.
        QString problem() const;
    };

    // Every salvo by name; empty (with `error` set) without a configuration.
    std::vector<Salvo> list(DbError* error = nullptr) const;
    // The salvo of that name, whatever its case; false when there is none.
    bool find(const QString& name, Salvo* out, DbError* error = nullptr) const;

    // The live map of `outputs` (every output when empty) as the salvo
    // `name`, once the switcher's whole map has been received (demonstration
    // mode has no switcher: its map is the program's). A salvo of that name
    // is replaced only with `replace`.
    Result saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace,
                    const QString& origin);
    // Stores an edited salvo in place of the one named `previous` (empty: a
    // new one). Its name must not be another salvo's.
    Result store(const Salvo& salvo, const QString& previous, const QString& origin);
    Result rename(const QString& from, const QString& to, const QString& origin);
    Result remove(const QString& name, const QString& origin);

    SalvosCsv::ImportResult importFile(const QString& path, const QString& origin);
    bool exportFile(const QString& path, DbError* error) const;

    // Starts the recall of the salvo `name`; false with `refusal` set when
    // there is none, or a recall is running.
    bool recall(const QString& name, const Actor& actor, QString* refusal);
    // Cancels the running recall (of the salvo `name`, whatever its case,
    // unless `name` is empty) after the take on its way, with a record of
    // who cancelled it; false with `refusal` set when no such recall runs.
    bool cancelRecall(const QString& name, const QString& origin, QString* refusal);
    SalvoRecall& recaller() { return *m_recall; }
    // Which salvo the live map matches, kept for every face.
    SalvoLiveness& liveness() { return *m_liveness; }
    const SalvoLiveness& liveness() const { return *m_liveness; }

signals:
    // The salvos stored changed (saved, edited, renamed, removed, imported,
    // or a whole configuration came into use).
    void changed();

private:
    Result refuse(const QString& why) const;
    // Why `name` cannot be given to a salvo other than `self`; empty when it can.
    QString nameInUse(const QString& name, const QString& self, DbError* error) const;
    bool writeOne(const Salvo& salvo, const QString& previous, Result* r);
    void note(const QString& text) const;

    System& m_sys;
    std::unique_ptr<SalvoRecall> m_recall;
    std::unique_ptr<SalvoLiveness> m_liveness;
};
