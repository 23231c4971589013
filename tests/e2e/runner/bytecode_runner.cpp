// The runner's own entry with no compiled code linked in: every code entry of
// the data file runs its bytecode in the interpreter. End-to-end tests run
// bytecode through it the way the program runs a game.
#include "runner/run/main_entry.h"

int main(int argc, char** argv) { return Runner_Main(argc, argv); }
