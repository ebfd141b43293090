// The crash reporter: a fatal signal (a crash, an abort) appends a report
// with the signal and a backtrace to "crash-report.txt" in the data folder,
// then the signal takes its usual course.
#pragma once

#include <string>

namespace orvel {

// Installs the handlers once; the report goes to folder + "crash-report.txt".
void InstallCrashReporter(const std::string& folder);
// Where the report goes ("" before installation).
std::string CrashReportFileName();

} // namespace orvel
