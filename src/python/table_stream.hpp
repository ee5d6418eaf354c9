#pragma once

// rodtherm.TableStream: the rows of rodtherm-cli --csv from bytes fed in
// pieces, from any line start of a table, for jobs that cut tables apart.

#include <Python.h>

// Adds TableStream and TableEnd to the module; -1 with an exception set.
int addTableStream(PyObject *module);
