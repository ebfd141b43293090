// Build scripts end to end: a script uploads to a loopback FTP server, sends
// mail to a loopback SMTP server, zips the project and uses the containers;
// then the shell functions and their failures, and how the outcome of a
// build script decides a build through orvelbuild.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Orvel.Common.BuildScriptModule.h"
#include "Orvel.Project.h"
#include "OrvelTestSupport.h"
#include "zodComp.h"

using namespace orvel;
using namespace orveltest;
namespace fs = std::filesystem;

namespace {

// One of the loopback servers, started by the test and stopped with it.
class TLoopbackServer {
public:
    // Starts the script as a child process with pipes on its standard input and output, then
    // blocks until it has printed one line, its port. When the constructor returns, Port is
    // therefore ready for use. The certificate and key are passed on only when cert is not empty;
    // without them the server gets just its mode and folder.
    TLoopbackServer(const std::string& mode, const std::string& folder, const std::string& cert = {},
                    const std::string& key = {}) {
        // Index 0 is the read end and index 1 the write end: in carries data to the child, out
        // carries the port back.
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::string script = dataFile("servers/loopback_servers.py");
        std::vector<std::string> args{"/usr/bin/python3", script, mode, folder};
        if (!cert.empty()) args.insert(args.end(), {cert, key});
        // The pointers lead into the strings of args, so args must not change or go away before
        // execv. The null at the end tells execv where the list stops. Building this before the
        // fork leaves only plain system calls for the child.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        FPid = ::fork();
        // The child must close its own copy of in[1]. While it held that write end, it would never
        // see the end of its input when the parent closes the other copy.
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // What the server writes to its error stream is dropped. If execv fails, _exit ends
            // the child without running the test program's cleanup, and the parent then reads an
            // empty line.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Nothing is ever written to this end; holding it open is what keeps the server running
        // until the destructor.
        FStdin = in[1];
        std::string line;
        // One byte at a time, so that the loop stops right at the line break; an early end of the
        // output stops it as well.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // A server that ended without a word gives port 0, which the tests catch with ASSERT_GT.
        // Text that is no number makes stoi throw.
        Port = line.empty() ? 0 : std::stoi(line);
    }
    ~TLoopbackServer() {
        ::close(FStdin); // the server's end of input: it stops
        // Up to 50 waits of 100 ms give the server about five seconds to end by itself. After that
        // it is killed, and the last waitpid blocks until it is gone, so no zombie process stays
        // behind.
        for (int i = 0; i < 50; ++i) {
            // With WNOHANG the call returns 0 while the child still runs and its process id once
            // it has ended and been collected.
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    // The port the server reported, or 0 if it reported none.
    int Port = 0;

private:
    pid_t FPid = -1;
    int FStdin = -1;
};

// A self-signed certificate that no client trusts.
void MakeCertificate(const std::string& cert, const std::string& key) {
    // The option -nodes leaves the key without a passphrase, so that the server can load it
    // unattended. Both paths stand in single quotes for the shell and so must not hold one
    // themselves.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" + key +
                      "' -out '" + cert + "' >/dev/null 2>&1";
    // ASSERT_EQ returns from the function it stands in, which is why this helper returns void. A
    // failure ends the helper only; the calling test goes on and is marked as failed.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Gives the entry names in sorted order, so that a test can compare them without knowing the order
// in which they were packed. An archive that does not open gives an empty list, and the comparison
// in the test then fails.
std::vector<std::string> ZipEntries(const std::string& file) {
    std::vector<std::string> names;
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, zip_uint64_t(i), 0));
    zip_discard(z);
    std::sort(names.begin(), names.end());
    return names;
}

// The build-event host with the libraries attached, as the environment has it.
struct TBuildHost {
    // Declared before the libraries that are attached to it, so it is destroyed after them.
    zod::TDadadaVizAvador host;
    zod::TzodClassesLib classes;
    TzodBuildScriptLib lib;
    TFtpClient ftp;
    TSmtpClient smtp;
    // The event reads this at each call, so a test may set or clear it at any time after
    // construction.
    std::string projectPath;
    std::vector<std::string> output{"[INFO] Compiling", "[INFO] Done"};

    TBuildHost() {
        // The library gets plain pointers to members of this struct, and two of the events below
        // capture this. A host must therefore stay where it was built and not be copied or moved.
        lib.FTP = &ftp;
        lib.SMTP = &smtp;
        smtp.MailAgent = "Orvel";
        lib.OnGetProjectName = [](zod::TObject*) { return std::string("Demo"); };
        lib.OnGetProjectPath = [this](zod::TObject*) { return projectPath; };
        lib.OnGetCompilerOutput = [this](zod::TObject*, std::vector<std::string>& lines) { lines = output; };
        // Both libraries have to be attached before Run compiles a script, or its uses clause
        // would not find their units.
        classes.SetScript(&host);
        lib.SetScript(&host);
    }

    // Output and messages.
    std::string Run(const std::string& text) {
        // The result is one text in a fixed order: compiler messages, what the script printed,
        // then runtime messages. Hints and warnings are part of it too, so a test that compares
        // the whole text also shows that there were none.
        zod::RefPtr<zod::IzodProgram> prog = host.Compile(zod::UnicodeString::fromUtf8(text));
        std::string out;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) out += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        // A script with compile errors is not executed; its messages are the whole result.
        if (prog->Msgs().HasErrors()) return out;
        zod::RefPtr<zod::IzodProgramExecution> exec = prog->Execute();
        if (exec->Result()) out += exec->Result()->ToUTF8String();
        // An exception the script does not catch arrives here as a message, not as a C++
        // exception, so tests look for its text.
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->Text().toUtf8() + "\n";
        // Carriage returns are removed so that the expected texts can be written with plain line
        // feeds.
        std::erase(out, '\r');
        return out;
    }
};

class BuildScriptTest : public AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // The slash at the end matters, since the tests and their scripts build paths by simply
        // appending to this text.
        project = tmp / "project/";
        writeFile(project + "Demo.kproj", "<ORVEL/>");
        writeFile(project + "Unit1.pas", "unit Unit1;");
        // Two files named Unit1.pas show that an archive keeps the folders: without them the two
        // entries would have the same name.
        writeFile(project + "res/Unit1.pas", "a file of the same name in a sub-folder");
        writeFile(project + "res/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
        b.projectPath = project;
    }
    std::string project;
    TBuildHost b;
};

} // namespace

TEST_F(BuildScriptTest, UploadMailZipAndContainersEndToEnd) {
    // Upload changes into the target folder but does not create it, so incoming has to exist
    // beforehand.
    fs::create_directories(tmp / "ftp/incoming");
    fs::create_directories(tmp / "mail");
    TLoopbackServer ftpServer("ftp", tmp / "ftp");
    // This server's process inherits the first one's open input pipe, so it has to end first for
    // the other to see its end of input. Locals are destroyed in reverse order, which gives just
    // that.
    TLoopbackServer smtpServer("smtp", tmp / "mail");
    ASSERT_GT(ftpServer.Port, 0);
    ASSERT_GT(smtpServer.Port, 0);
    // A line break plus the bytes 0, 1 and 255 show that the transfer changes nothing. The length
    // 3 is needed because the string would otherwise end at the zero byte.
    std::string payload = "release 1.0\r\n" + std::string("\0\x01\xff", 3);
    writeFile(project + "out/app.bin", payload);

    // The raw string is interrupted only to insert the two port numbers. Each step records itself
    // in the hash table after it has succeeded. ZipProject gets a name without an extension and
    // takes it as a folder, so the archive becomes dist/Demo.zip; build.log is written afterwards
    // and is thus not in it.
    std::string script = R"(
uses Internet, Shell, Orvel, Classes;
var steps := TStringList.Create;
steps.Sorted := True;
steps.Add('upload'); steps.Add('mail'); steps.Add('zip');
var done := TStringHashtable.Create;
Upload(GetProjectPath + 'out/app.bin', '127.0.0.1', )" +
                         std::to_string(ftpServer.Port) + R"(, 'builder', 'secret', '/incoming');
done.Put('upload', steps);
SendEmail('127.0.0.1:)" + std::to_string(smtpServer.Port) +
                         R"(', 'dev@example.org, "Ops Team" <ops@example.org>', 'Build done', 'Line one'#13#10'Line two', GetProjectPath + 'missing.txt');
done.Put('mail', steps);
ZipProject(GetProjectPath + 'dist');
done.Put('zip', steps);
WriteCompilerOutputToFile(GetProjectPath + 'build.log');
PrintLn(steps.CommaText + ' ' + IntToStr(done.Size) + ' ' + BoolToStr('MAIL' in done));
)";
    // The list is sorted, so upload, mail, zip comes out as mail, upload, zip. The table holds
    // three keys, and MAIL finds the key mail because the lookup ignores case.
    EXPECT_EQ(b.Run(script), "mail,upload,zip 3 True\n");

    EXPECT_EQ(readFile(tmp / "ftp/incoming/app.bin"), payload);
    // Upload closes the connection itself; the script never asks for it.
    EXPECT_FALSE(b.ftp.Connected());

    EXPECT_EQ(readFile(tmp / "mail/1.env"), "FROM Trelvik\nTO dev@example.org\nTO ops@example.org\n");
    std::string mail = readFile(tmp / "mail/1.eml");
    for (const char* part : {"From: Trelvik\r\n", "To: dev@example.org, \"Ops Team\" <ops@example.org>\r\n",
                             "Subject: Build done\r\n", "X-Mailer: Orvel\r\n", "\r\n\r\nLine one\r\nLine two\r\n"})
        EXPECT_NE(mail.find(part), std::string::npos) << part << "\n" << mail;
    EXPECT_EQ(mail.find("multipart"), std::string::npos); // the missing attachment is left out

    // Every file of the project, folders kept, the archive itself not.
    EXPECT_EQ(ZipEntries(project + "dist/Demo.zip"),
              (std::vector<std::string>{"Demo.kproj", "Unit1.pas", "out/app.bin", "res/Unit1.pas",
                                        "res/logo.png"}));
    // Every line ends with CR LF, the last one included.
    EXPECT_EQ(readFile(project + "build.log"), "[INFO] Compiling\r\n[INFO] Done\r\n");
}

TEST_F(BuildScriptTest, FtpClassesAnonymousUploadAndTls) {
    fs::create_directories(tmp / "ftp");
    writeFile(project + "a.txt", "abc");
    {
        // The braces end this server before the one with TLS starts on the same folder.
        TLoopbackServer server("ftp", tmp / "ftp");
        std::string port = std::to_string(server.Port);
        // Anonymous by default, with no password built in; the overload
        // without a port keeps the port of the last call.
        EXPECT_EQ(b.Run("uses Internet; Upload(GetProjectPath + 'a.txt', '127.0.0.1', " + port + ");"
                        "Upload(GetProjectPath + 'a.txt', '127.0.0.1', 'anonymous', '', '/sub');"),
                  "FTP change to folder \"/sub\" failed: Server denied you to change to the given directory in Upload\n");
        // The second call named no port and still reached the server, so the port of the first
        // call was kept. Its target folder is missing, which is why the expected text holds a
        // single message and nothing for the first upload.
        EXPECT_EQ(b.ftp.Port, server.Port);
        EXPECT_EQ(b.ftp.Password, "");
        EXPECT_FALSE(b.ftp.Connected());
        EXPECT_EQ(readFile(tmp / "ftp/a.txt"), "abc");

        // Drives the client class step by step. The file holds abc, hence the size 3 and the
        // CRC-32 891568578. The folder reads /docs after ChangeDir and / after ChangeDirUp. The
        // variable n is never created, so calling it raises the error in the last line.
        EXPECT_EQ(b.Run(R"(uses Internet;
var f := TFTP.Create;
f.Host := '127.0.0.1'; f.Port := )" + port + R"(; f.Username := 'builder'; f.Password := 'secret';
f.Connect;
f.MakeDir('docs'); f.ChangeDir('docs');
f.Put(')" + project + R"(a.txt', 'b.txt');
PrintLn(f.RetrieveCurrentDir + ' ' + IntToStr(f.Size('b.txt')) + ' ' + IntToStr(f.CRC('b.txt')));
f.Rename('b.txt', 'c.txt');
f.Get('c.txt', ')" + project + R"(c.txt');
f.ChangeDirUp;
PrintLn(f.RetrieveCurrentDir);
f.Disconnect;
var n: TFTP;
try n.Connect; except on E: Exception do PrintLn(E.Message); end;
)"),
                  "/docs 3 891568578\n/\nObject not instantiated\n");
        // The content has gone through Put, Rename and Get and must come back unchanged.
        EXPECT_EQ(readFile(project + "c.txt"), "abc");
    }
    // A server that offers TLS gets TLS: its untrusted certificate ends the
    // upload (never a fall-back to plain text) and the connection is closed.
    MakeCertificate(tmp / "cert.pem", tmp / "key.pem");
    TLoopbackServer tls("ftp", tmp / "ftp", tmp / "cert.pem", tmp / "key.pem");
    std::string out = b.Run("uses Internet; Upload(GetProjectPath + 'a.txt', '127.0.0.1', " + std::to_string(tls.Port) +
                            ", 'builder', 'secret');");
    // The prefix shows that the failure came while connecting, before any file was sent.
    EXPECT_NE(out.find("FTP connect failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("certificate"), std::string::npos) << out;
    EXPECT_FALSE(b.ftp.Connected());
}

TEST_F(BuildScriptTest, SmtpUsesStartTlsWhenOffered) {
    fs::create_directories(tmp / "mail");
    MakeCertificate(tmp / "cert.pem", tmp / "key.pem");
    TLoopbackServer server("smtp", tmp / "mail", tmp / "cert.pem", tmp / "key.pem");
    std::string out = b.Run("uses Internet; SendEmail('127.0.0.1:" + std::to_string(server.Port) + "', 'a@b.c');");
    EXPECT_NE(out.find("certificate"), std::string::npos) << out;
    // The refused certificate ends the call before a message is delivered, so the server has
    // stored nothing.
    EXPECT_FALSE(fs::exists(tmp / "mail/1.eml"));
    // The two values are printed without a gap: latin1 followed by 1, the ordinal of meMIME, reads
    // latin11.
    EXPECT_EQ(b.Run("uses Internet; var m := TMailMessage.Create; m.CharSet := 'latin1'; m.Encoding := meMIME;"
                    "PrintLn(m.CharSet + IntToStr(Ord(m.Encoding)));"),
              "latin11\n");
}

TEST_F(BuildScriptTest, ProgramsStartWithoutAShellAndReportFailures) {
    // The parameters are split into arguments, never read by a shell: the
    // semicolon and the blank stay in the one file name.
    EXPECT_EQ(b.Run("uses Shell; Call('touch', '\"a b;c\" plain');"), "");
    // The names are relative, so finding the files here also shows that a program starts in the
    // project folder when no folder is given.
    EXPECT_TRUE(fs::exists(project + "a b;c"));
    EXPECT_TRUE(fs::exists(project + "plain"));

    // Short enough that the sleep of five seconds below is stopped almost at once.
    b.lib.ProgramTimeoutMilliseconds = 300;
    fs::create_directories(tmp / "elsewhere");
    std::string missing = tmp / "missing";
    // Each failure is an exception the script can catch and go on from, so the seven try lines
    // give seven messages in the same order. The time in the sleep message is the limit set above.
    EXPECT_EQ(b.Run("uses Shell;\n"
                    "try Call('false'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try Call('no-such-program-here'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try Call('sleep', '5'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try ShellExecuteEx('sh', '-c \"exit 3\"'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try ShellExecute('no-such-document.txt'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try SetCurrentDir('" + missing + "'); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try Call('true', '', '" + missing + "'); except on E: Exception do PrintLn(E.Message); end;\n"),
              "\"false\" ended with exit code 1\n"
              "Failed to start \"no-such-program-here\": No such file or directory\n"
              "\"sleep\" did not end within 300 ms and was stopped\n"
              "\"sh\" ended with exit code 3\n"
              "Failed to open \"no-such-document.txt\": no such file\n"
              "Cannot change to the folder \"" + missing + "\": No such file or directory\n"
              "Failed to start \"true\": the working folder \"" + missing + "\" does not exist\n");
}

TEST_F(BuildScriptTest, FilesZipFailuresAndUnsavedProjects) {
    writeFile(project + "old.txt", "old");
    writeFile(project + "new.txt", "new");
    std::string p = project;
    // CopyFile replaces an existing file unless its third argument is True, so the first copy
    // works and the second is refused. RenameFile does not replace old.txt, but moves to a free
    // name. The second DeleteFile finds nothing left and returns False.
    EXPECT_EQ(b.Run("uses Shell;\n"
                    "PrintLn(CopyFile('" + p + "new.txt', '" + p + "old.txt'));\n"
                    "PrintLn(CopyFile('" + p + "Unit1.pas', '" + p + "old.txt', True));\n"
                    "PrintLn(RenameFile('" + p + "new.txt', '" + p + "old.txt'));\n"
                    "PrintLn(RenameFile('" + p + "new.txt', '" + p + "moved.txt'));\n"
                    "PrintLn(DeleteFile('" + p + "moved.txt'));\n"
                    "PrintLn(DeleteFile('" + p + "moved.txt'));\n"),
              "True\nFalse\nFalse\nTrue\nTrue\nFalse\n");
    // The content comes from the first copy; the refused copy and the refused rename left it
    // alone.
    EXPECT_EQ(readFile(project + "old.txt"), "new");

    // A zip that cannot be written is reported.
    std::string out = b.Run("uses Orvel; ZipProject('" + p + "Unit1.pas/x.zip');");
    // Unit1.pas is a plain file and cannot serve as a folder, so the archive has no place to go.
    EXPECT_NE(out.find("Cannot create the archive"), std::string::npos) << out;
    // A named archive is exactly that file.
    EXPECT_EQ(b.Run("uses Orvel; ZipProject('" + tmp / "named.zip" + "');"), "");
    // The four files from SetUp and old.txt; new.txt was renamed and then deleted by the script
    // above.
    EXPECT_EQ(ZipEntries(tmp / "named.zip").size(), 5u);

    // An empty path stands for a project that has not been saved; GetProjectPath passes it on as
    // it is.
    b.projectPath.clear();
    EXPECT_EQ(b.Run("uses Orvel; PrintLn('[' + GetProjectPath + ']');"), "[]\n");
    // With the event gone, ZipProject does nothing and raises nothing, while the missing clients
    // are reported as exceptions. The expected text therefore holds only the two client messages.
    b.lib.OnGetProjectPath = nullptr;
    b.lib.FTP = nullptr;
    b.lib.SMTP = nullptr;
    EXPECT_EQ(b.Run("uses Orvel, Internet; ZipProject('x.zip'); WriteCompilerOutputToFile('" + tmp / "never.log" + "');\n"
                    "try Upload('a', 'b', 1); except on E: Exception do PrintLn(E.Message); end;\n"
                    "try SendEmail('a', 'b'); except on E: Exception do PrintLn(E.Message); end;\n"),
              "FTP not available\nSMTP not available\n");
    EXPECT_TRUE(fs::exists(tmp / "never.log")); // the output event is still set
    // The class can be created and Build called without an error, even with no project path event
    // set.
    EXPECT_EQ(b.Run("uses Cordova; var c := TCordova.Create('x'); c.Build; PrintLn('ok');"), "ok\n");
}

// ---------------------------------------------------------------------------
// How a build script's outcome decides the build, through orvelbuild: every
// failure stops the build at once with an [ERROR] line and exit code 1, and
// Upload and SendEmail reach the loopback servers.

namespace {

// A project whose pre-build (or post-build) script is the given text.
std::string WriteScriptProject(const std::string& folder, const std::string& preBuild, const std::string& postBuild) {
    // Builds the project in memory and saves it with the project's own writer, so scripts with
    // quotes or line breaks need no escaping here. The folder must end with a slash. Returns the
    // file name to hand to orvelbuild.
    TOrvelProject p;
    p.FileName = folder + "Demo.kproj";
    p.SetName("Demo");
    auto main = std::make_unique<TOrvelProjectFile>(p, pftProject);
    main->SetName("Demo");
    main->SetSource("PrintLn('x');");
    // The list takes over the item, so main is empty after this line.
    p.Files.Add(std::move(main));
    auto css = std::make_unique<TOrvelProjectFile>(p, pftCss);
    css->SetName("app.css");
    css->SetSource("body { color: red; }");
    p.Files.Add(std::move(css));
    p.Options.Linker.CustomTheme = true;
    p.Options.Output.HtmlFileName = "index.html";
    p.Options.Output.OutputFilePath = "www/";
    // An empty script leaves its event switched off, so a case can test one event alone.
    p.Options.PreBuild.Enabled = !preBuild.empty();
    p.Options.PreBuild.Script = preBuild;
    p.Options.PostBuild.Enabled = !postBuild.empty();
    p.Options.PostBuild.Script = postBuild;
    fs::create_directories(folder);
    p.SaveToFile(p.FileName);
    return p.FileName;
}

} // namespace

// Uses the plain folder fixture, since orvelbuild runs as a process of its own and brings its own
// script host.
TEST_F(AppFoldersTest, BuildScriptOutcomesThroughOrvelbuild) {
    fs::create_directories(tmp / "ftp/incoming");
    fs::create_directories(tmp / "mail");
    TLoopbackServer ftpServer("ftp", tmp / "ftp");
    // Started second and so stopped first, as its process also holds the first server's input pipe
    // open.
    TLoopbackServer smtpServer("smtp", tmp / "mail");
    ASSERT_GT(ftpServer.Port, 0);
    ASSERT_GT(smtpServer.Port, 0);
    const std::string ftp = std::to_string(ftpServer.Port), smtp = std::to_string(smtpServer.Port);

    struct TCase {
        std::string Name;
        std::string PreBuild, PostBuild;
        std::string Arguments;
        // 0 for a finished build, 1 when a script fails, 2 when the command line itself is
        // refused.
        int ExitCode;
        std::vector<std::string> Lines; // in this order in the log
        // Whether the page was written: a failing pre-build script stops the build before it, a
        // failing post-build script comes too late to prevent it.
        bool PageExists;
    } cases[] = {
        {"runs, with COM and the output of a program in order",
         "uses Shell, COM; var a: ComVariantArray; a.high := 2; PrintLn('before ' + IntToStr(a.length));\n"
         "Call('sh', '-c \"echo from-call; echo to-stderr >&2\"'); PrintLn('after');",
         "", "", 0,
         {"[INFO] pre-build script: before 3\n[INFO] pre-build script: from-call\n[INFO] pre-build script: to-stderr\n"
          "[INFO] pre-build script: after\n"},
         true},
        {"raises", "raise Exception.Create('boom');", "", "", 1,
         {"[ERROR] The pre-build script failed\n", "[ERROR] pre-build script: ", "boom"}, false},
        {"calls a program that fails", "uses Shell; Call('false');", "", "", 1,
         {"[ERROR] The pre-build script failed\n", "\"false\" ended with exit code 1"}, false},
        {"calls a missing program", "uses Shell; Call('no-such-program-here');", "", "", 1,
         {"[ERROR] The pre-build script failed\n", "Failed to start \"no-such-program-here\""}, false},
        {"overruns", "PrintLn('waiting'); while True do ;", "", "--script-timeout 1", 1,
         {"[INFO] pre-build script: waiting\n", "[ERROR] The pre-build script did not end within 1 s and was stopped\n"},
         false},
        {"waits for a program past its time", "uses Shell; Call('sleep', '30');", "", "--script-timeout=1", 1,
         {"[ERROR] The pre-build script failed\n", "\"sleep\" did not end within "}, false},
        {"prints without end", "var s := StringOfChar('x', 100000); while True do PrintLn(s);", "", "", 1,
         {"[ERROR] The pre-build script printed more than 16777216 characters and was stopped\n"}, false},
        {"starts a program that prints without end", "uses Shell; Call('yes', StringOfChar('y', 10000));", "", "", 1,
         {"[ERROR] The pre-build script printed more than 16777216 characters and was stopped\n",
          "output went over the limit"},
         false},
        {"uploads", "uses Internet; Upload(GetProjectPath + 'Demo.kproj', '127.0.0.1', " + ftp +
                        ", 'builder', 'secret', '/incoming'); PrintLn('sent');",
         "", "", 0, {"[INFO] pre-build script: sent\n"}, true},
        {"uploads into a missing folder",
         "uses Internet; Upload(GetProjectPath + 'Demo.kproj', '127.0.0.1', " + ftp + ", 'builder', 'secret', '/missing');",
         "", "", 1, {"[ERROR] The pre-build script failed\n", "FTP change to folder \"/missing\" failed"}, false},
        {"sends mail", "uses Internet; SendEmail('127.0.0.1:" + smtp + "', 'dev@example.org', 'Built', 'ok'); PrintLn('mailed');",
         "", "", 0, {"[INFO] pre-build script: mailed\n"}, true},
        {"sends mail to no server", "uses Internet; SendEmail('127.0.0.1:1', 'dev@example.org');", "", "", 1,
         {"[ERROR] The pre-build script failed\n", "[ERROR] pre-build script: "}, false},
        {"fails after the build", "", "raise Exception.Create('late');", "", 1,
         {"[ERROR] The post-build script failed\n", "late"}, true},
        {"does not compile", "PrintLn(1 +);", "", "", 1, {"[ERROR] The pre-build script failed to compile\n"}, false},
        {"is not run", "raise Exception.Create('never');", "uses Shell; Call('false');", "--no-scripts", 0,
         {"[WARNING] The pre-build script was not run: build scripts are off\n",
          "[WARNING] The post-build script was not run: build scripts are off\n"},
         true},
        {"gets no time", "PrintLn('x');", "", "--script-timeout 0", 2, {"--script-timeout wants a number of seconds"},
         false},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The number counts from 1 in table order, and a check after the loop names case9, the
        // upload. A case inserted before that one shifts the number.
        std::string folder = tmp / ("case" + std::to_string(++n) + "/");
        std::string file = WriteScriptProject(folder, c.PreBuild, c.PostBuild);
        TRun r = run(shellQuoted(ORVELBUILD) + " " + c.Arguments + " " + shellQuoted(file));
        // Only the first 4000 characters are shown on failure, since the log of an endless script
        // can run to millions.
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output.substr(0, 4000);
        // Each search starts behind the previous match, so the lines must appear in the given
        // order, with anything in between.
        std::size_t at = 0;
        for (const std::string& line : c.Lines) {
            std::size_t found = r.Output.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << r.Output.substr(0, 4000);
            // After a miss the position stays, so the remaining lines are still checked from the
            // last match.
            if (found != std::string::npos) at = found + line.size();
        }
        // Covers the cases that fail under default settings; those with a script timeout argument
        // are left out.
        if (c.ExitCode == 1 && c.Arguments.empty()) {
            EXPECT_NE(r.Output.find("Compilation failed [The "), std::string::npos);
        }
        EXPECT_EQ(fs::exists(folder + "www/index.html"), c.PageExists) << r.Output.substr(0, 4000);
        // The log never holds what a runaway script printed past its bound.
        EXPECT_LT(r.Output.size(), 20u * 1024 * 1024);
    }
    // The upload took place in the pre-build script, and the build did not change the project file
    // afterwards, so both copies are equal.
    EXPECT_EQ(readFile(tmp / "ftp/incoming/Demo.kproj"), readFile(tmp / "case9/Demo.kproj"));
    EXPECT_NE(readFile(tmp / "mail/1.eml").find("Subject: Built\r\n"), std::string::npos);
    // Only one case delivers a mail; the other one that sends is directed at port 1, not at this
    // server.
    EXPECT_FALSE(fs::exists(tmp / "mail/2.eml"));
}
