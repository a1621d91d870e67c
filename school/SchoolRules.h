#pragma once

#include "school/Session.h"

#include <functional>

// The school's answers to what the data layer asks before it opens or
// writes (db/DatabaseRules.h): the tables of Tables.h, the rights of
// Rights.h and the records of Audit.h, for the session that `session` gives
// at the moment of each write. Module1 installs them for the program's own
// session before main().
bool InstallSchoolRules(std::function<Session()> session);
