#pragma once

#include <memory>

class DatabaseRules;

// The school's answers to what the data layer asks before it opens or
// writes (db/DatabaseRules.h): the tables of Tables.h, the rights of
// Rights.h and the records of Audit.h, for the session of each write. Every
// session the school makes carries them.
std::shared_ptr<const DatabaseRules> SchoolRules();
