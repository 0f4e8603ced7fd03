// kitlevel's logic, apart from its entry point (main.cpp), so that tests can
// link it.
#pragma once

namespace Kitlevel {

// The whole program: argc and argv as ProgramMain has them; the exit status.
int Run(int argc, char **argv);

}  // namespace Kitlevel
