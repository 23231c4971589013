#include "runner/run/main_entry.h"

int main(int argc, char** argv) { return Runner_Main(argc, argv); }
