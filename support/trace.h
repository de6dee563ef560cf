#pragma once
// Traces of the libraries' work (the grid's sizes, the estimates, the rejection loop): lines
// for someone following a run, never a message for the user. The libraries write them here
// and nowhere else; nothing is written until a front end chooses a sink (the window writes
// them on standard output when started with --verbose, the batch program keeps them out of
// its one line per pair).
#include <QString>

using trace_sink = void (*)(const QString& line);

// Sets the sink for the whole program (null: traces are dropped); set it before any work.
void set_trace_sink(trace_sink sink);

// One line (without its line break) to the sink.
void trace(const QString& line);
