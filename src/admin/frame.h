// The parts of the library's frame that the command uses as they are: the
// ODBC layer and its errors' kinds, connect strings and the diagnosis of a
// failed connect, the cached password, SQL scripts and engine forms, row
// codes, money and the CP936 texts. None holds state of its own; the
// connection of connect_server, SettleContext and the exports' work are
// reached only through medsettle.h.
#pragma once

#include "frame/connect_messages.h"
#include "frame/connection_string.h"
#include "frame/db_fault.h"
#include "frame/engine_forms.h"
#include "frame/money.h"
#include "frame/odbc.h"
#include "frame/password_cache.h"
#include "frame/profile.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/sql_script.h"
#include "frame/text.h"
