#pragma once

#include <QString>

// Puts `part`, a finished file written beside `target`, in the place of
// `target` in one step: its contents are flushed to disk first, and then it
// is renamed over the old file, so that at every moment (a crash or a power
// cut included) `target` is either the old file whole or the new one whole.
// Returns false, leaving `target` as it was and `part` in place, when the
// rename is refused.
bool ReplaceFile(const QString &part, const QString &target);
