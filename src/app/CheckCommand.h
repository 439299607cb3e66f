#pragma once

// `rovelin --check`: gathers the facts of this machine and prints the report.

namespace rovelin {

// Prints the report; 0 when smoothing can start, else 1.
int runCheck(int argc, char** argv);

} // namespace rovelin
