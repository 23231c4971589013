// The process entry of the runner: everything main() does.
#pragma once

int Runner_Main(int argc, char** argv);
