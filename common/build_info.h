// What a program is: the project's version and the commit it was built
// from, as --version says them.
#pragma once

// "1.0.0"
const char* programVersion();

// The commit of the sources, "3f2a9c1b7d0e" (with "-dirty" when they had
// changes not committed), or "unknown" when they were no git checkout.
const char* buildCommit();
