#pragma once

#include <QString>
#include <QStringList>

class Runtime;

// What an exit would drop, one sentence each: the connected clients of
// every face, a running salvo recall, the desk's preset changes not taken,
// a running retrieve or download, bytes for the switcher still queued (more
// than a tenth of a second of line). Empty when nothing would be lost, so
// the exit needs no question.
QStringList ExitRisks(Runtime& rt);

// The question before such an exit, its lines broken with CR.
QString ExitQuestionText(const QStringList& risks);
