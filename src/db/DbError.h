/*
 * Adds the conversion from Qt's SQL error to DbError.
 */
#pragma once

#include "core/DbError.h"

class QSqlError;
DbError toDbError(const QSqlError& e);
