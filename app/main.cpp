// SPDX-License-Identifier: GPL-2.0-or-later
// The process entry: hands the command line to the program's main routine.
#include "app/main_routine.h"

int main(int argc, char** argv) { kx::app::MainRoutine(argc, argv); }
