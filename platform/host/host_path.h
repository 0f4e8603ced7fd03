// Host side of DOS path texts: backslashes read as '/', and an existing file
// or directory found without regard to letter case (a-z/A-Z only), as DOS
// finds it, so that a tree copied from a DOS disk (MORVEK.INI) is used as it
// stands. A component that does not exist keeps the name as written.
#pragma once

#include <string>

std::string HostPathFor(const char *dosPath);
