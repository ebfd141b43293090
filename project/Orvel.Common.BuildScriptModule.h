// The library of build scripts: the script units "Internet" (an e-mail, an
// FTP upload, and classes over the FTP and SMTP clients and mail messages),
// "Shell" (programs, documents, files, the current folder, file dialogs, zip
// archives), "Orvel" (the open project's folder, the compiler output, a zip
// of the project) and "Cordova" (a declared class without behaviour).
//
// Programs are started from an argument vector, never through a shell, and
// waited for at most ProgramTimeoutMilliseconds (and never past Deadline);
// their output goes to OnProgramOutput when set. A program that cannot start,
// overruns or ends with a non-zero exit code fails the call, as do a zip or a
// folder change that fails.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Orvel.Common.Internet.h"
#include "Orvel.Common.Utils.h"
#include "zodClassesLibModule.h"

namespace orvel {

class TzodBuildScriptLib : public zod::TzodUnitModule {
    ZOD_CLASS(TzodBuildScriptLib, zod::TzodUnitModule)
public:
    using TOnGetProjectInfo = std::function<std::string(zod::TObject* sender)>;
    using TOnGetCompilerOutput = std::function<void(zod::TObject* sender, std::vector<std::string>& output)>;

    TzodBuildScriptLib();

    TFtpClient* FTP = nullptr;   // the shared client of Upload; not owned
    TSmtpClient* SMTP = nullptr; // the shared client of SendEmail; not owned
    TOnGetProjectInfo OnGetProjectName;
    TOnGetProjectInfo OnGetProjectPath; // with its trailing "/"; empty while unsaved
    TOnGetCompilerOutput OnGetCompilerOutput;

    // The password Upload sends when the script gives none (empty by default:
    // nothing secret is built in).
    std::string DefaultFtpPassword;
    int ProgramTimeoutMilliseconds = 10 * 60 * 1000;
    // When set, no program runs past it (the end of the script's time).
    std::chrono::steady_clock::time_point Deadline{};
    // The output of the programs that Call and ShellExecuteEx start, line by
    // line; false stops the program. Without it they share the host's output.
    TProgramOutput OnProgramOutput;

    zod::TzodUnit& InternetUnit() noexcept { return *FInternet; }
    zod::TzodUnit& ShellUnit() noexcept { return *FShell; }
    zod::TzodUnit& OrvelUnit() noexcept { return *FOrvel; }
    zod::TzodUnit& CordovaUnit() noexcept { return *FCordova; }

    // The operations behind the script functions, for the host too.
    void Upload(const std::string& fileName, const std::string& host, const int64_t* port, const std::string& userName,
                const std::string& password, const std::string& path);
    void SendEmail(const std::string& host, const std::string& recipient, const std::string& subject,
                   const std::string& body, const std::string& attachment);
    void ZipProject(const std::string& outputFileName);
    // Path, else the project's folder, else the current folder (empty).
    std::string WorkingFolder(const std::string& path) const;
    // The time a started program may take.
    int ProgramTimeout() const;

private:
    void DeclareInternet();
    void DeclareShell();
    void DeclareOrvel();
    void DeclareCordova();

    zod::TzodUnit* FInternet;
    zod::TzodUnit* FShell;
    zod::TzodUnit* FOrvel;
    zod::TzodUnit* FCordova;
};

} // namespace orvel
