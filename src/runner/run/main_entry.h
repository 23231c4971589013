// The process entry of the runner: everything main() does.
#pragma once

int Runner_Main(int argc, char** argv);

// Registers every builtin family in its fixed order (their ids follow it);
// the first pass over the data file calls it once the header is read.
void InitKVLFunctions();
