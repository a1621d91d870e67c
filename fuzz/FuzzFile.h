#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The readers take a path: each input is written to one file of this
// process, named with `suffix` (".csv", ".xlsx"), and its path returned.
QString FuzzFile(const uint8_t *data, size_t size, const char *suffix);
