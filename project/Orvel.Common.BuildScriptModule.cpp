/*
 * Declares four script units, Internet, Shell, Orvel and Cordova, over native code. The
 * constructor creates the units and then fills them; from there on control enters through the
 * lambdas given to Eval, which read their parameters by position, convert text between UTF-16 and
 * UTF-8, and call a method of the library or the native host object behind a script object. A
 * script object owns its host, and the clean-up of its class frees it. Upload, SendEmail and
 * ZipProject need their client or the project callbacks set beforehand, and programs that are
 * waited for get no more time than the script has left.
 */
#include "Orvel.Common.BuildScriptModule.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.Zip.h"
#include "zodVCLGUIFunctions.h"

namespace fs = std::filesystem;

using namespace zod;

namespace orvel {

namespace {

// Script strings are UTF-16 while the host objects and file functions here hold UTF-8 in
// std::string, so text that crosses the border goes through U8 or U16.
std::string U8(const UnicodeString& s) { return s.toUtf8(); }
UnicodeString U16(const std::string& s) { return UnicodeString::fromUtf8(s); }
// The index counts from 0 in the order of the Param calls in the declaration, so inserting a
// parameter there shifts the indexes used in the matching lambda.
std::string StrParam(TProgramInfo& info, int32_t i) { return U8(info.GetParamAsString(i)); }

// Builds the clean-up handler of a script class. The unique_ptr takes the host over and deletes it
// at once at the end of the if statement. The class check comes first, so that a host that is not
// of the given class is left alone instead of being deleted.
TObjectDestroyEvent FreeHostOf(TClass cls) {
    return [cls](TObject* obj) {
        if (obj && obj->InheritsFrom(cls)) std::unique_ptr<TObject> owned(obj);
    };
}

// Accessor pairs named after the property (GetHost/SetHost), private, and the
// property over them.
template <class H, class Get, class Set>
void Property(TzodClass& cls, const UnicodeString& name, const UnicodeString& type, Get get, Set set, bool readOnly = false) {
    // The getter is found by its name: Read is given the same "Get" + name string, so both must
    // change together. For the property "Host" this makes a private method GetHost and a property
    // Host that reads through it.
    TzodMethod& g = cls.Methods.Add(u"Get" + name).Returns(type);
    g.Visibility = cvPrivate;
    // The accessor is captured by value because the lambda stays in the script class long after
    // this call has returned. It keeps no host; the host of the object in use arrives as ext on
    // each call.
    g.Eval([get](TProgramInfo& info, TObject* ext) { info.SetResultAsVariant(get(HostAs<H>(ext))); });
    TzodProperty& p = cls.Properties.Add(name).Type(type).Read(u"Get" + name);
    // A read-only property gets neither a Set method nor a Write accessor, and the set argument is
    // dropped unused.
    if (readOnly) return;
    TzodMethod& s = cls.Methods.Add(u"Set" + name).Param(u"Value", type);
    s.Visibility = cvPrivate;
    s.Eval([set](TProgramInfo& info, TObject* ext) { set(HostAs<H>(ext), info.GetParamAsVariant(0)); });
    p.Write(u"Set" + name);
}

// The member pointer picks the field and the host comes with each call, so one declaration serves
// all objects of the class. VarToStr turns the assigned value into text before it is converted to
// UTF-8.
template <class H> void StrProp(TzodClass& cls, const UnicodeString& name, std::string H::*field) {
    Property<H>(cls, name, u"String", [field](H& h) { return Variant(U16(h.*field)); },
                [field](H& h, const Variant& v) { h.*field = U8(VarToStr(v)); });
}

// An enumeration or a set of flags goes through here too, under its script type name: the host
// field receives the plain number, with no check against the elements that the type declares.
template <class H> void IntProp(TzodClass& cls, const UnicodeString& name, int64_t H::*field,
                                const UnicodeString& type = u"Integer") {
    Property<H>(cls, name, type, [field](H& h) { return Variant(h.*field); },
                [field](H& h, const Variant& v) { h.*field = v.ToInt64(); });
}

template <class H> void BoolProp(TzodClass& cls, const UnicodeString& name, bool H::*field) {
    Property<H>(cls, name, u"Boolean", [field](H& h) { return Variant(h.*field); },
                [field](H& h, const Variant& v) { h.*field = v.ToBoolean(); });
}

// The empty setter is there only to satisfy the signature of Property, which returns before using
// it when its last argument is true.
template <class H> void ReadOnlyProp(TzodClass& cls, const UnicodeString& name, const UnicodeString& type,
                                     std::function<Variant(H&)> get) {
    Property<H>(cls, name, type, get, [](H&, const Variant&) {}, true);
}

// A host-object method without result.
template <class H> TzodMethod& Proc(TzodClass& cls, const UnicodeString& name, std::function<void(H&, TProgramInfo&)> run) {
    // The method is returned after Eval so that callers can chain Param and Returns on it. The
    // body is therefore written before its parameters are declared, and the indexes it reads must
    // follow the order of the chained calls.
    return cls.Methods.Add(name).Eval([run](TProgramInfo& info, TObject* ext) { run(HostAs<H>(ext), info); });
}

// Elements are added without explicit values, in list order. Since the properties pass these types
// as plain integers, moving or inserting an element changes what existing scripts hand to the host
// fields. With flags set the type is a set whose elements can be combined.
void Enum(TzodUnit& unit, const UnicodeString& name, std::initializer_list<const char16_t*> elements, bool flags = false) {
    TzodEnumeration& e = unit.Enumerations.Add(name);
    if (flags) e.SetStyle(enumFlags);
    for (const char16_t* el : elements) e.Element(el);
}

// ---------------------------------------------------------------------------
// Host objects that only the script classes use.

class TProxySettingsHost : public TObject {
    ZOD_CLASS(TProxySettingsHost, TObject)
public:
    // Held by value, so a script object of this class is a snapshot that no longer depends on the
    // client it was read from.
    TFtpProxySettings Settings;
};

class TAddressItemHost : public TObject {
    ZOD_CLASS(TAddressItemHost, TObject)
public:
    // The only stored state: name and address are parsed out of it on reading, and Set writes both
    // back as one string.
    std::string Text;
    std::string Address() const { return MailAddressOf(Text); }
    std::string Name() const {
        size_t lt = Text.find('<');
        if (lt == std::string::npos) return {};
        std::string n = Text.substr(0, lt);
        std::erase(n, '"');
        while (!n.empty() && n.back() == ' ') n.pop_back();
        return n;
    }
    // An empty name gives the bare address without brackets, the form for which Name answers an
    // empty string again. Both arguments must be worked out before the call, since Text, from
    // which callers derive the part they keep, is overwritten here.
    void Set(const std::string& name, const std::string& address) {
        Text = name.empty() ? address : "\"" + name + "\" <" + address + ">";
    }
};

// The recipients of a message (which it keeps alive), or a list of its own.
class TAddressListHost : public TObject {
    ZOD_CLASS(TAddressListHost, TObject)
public:
    // Holds the script object of the message while Addresses points into that message. Without it,
    // a script that keeps the list but drops the message would leave Addresses dangling. It stays
    // empty for a list that uses Own.
    RefPtr<IInterface> Owner;
    // Starts out at the object's own vector and is redirected to the recipients of a message when
    // needed. Because it may point at a member of this very object, a copied or moved host would
    // still refer to the vector of its source.
    std::vector<std::string>* Addresses = &Own;
    std::vector<std::string> Own;
};

class TFileDialogHost : public TObject {
    ZOD_CLASS(TFileDialogHost, TObject)
public:
    TzodFileDialogRequest Request;
    int64_t Options = 0, OptionsEx = 0;
};

// A new script object of className bound to host (which it then owns).
void ReturnBound(TProgramInfo& info, const UnicodeString& className, std::unique_ptr<TObject> host) {
    // Create is given the finished host and must keep it, which is why the constructors of the
    // classes used here make a host only when ext is null. A class whose Create always makes a new
    // one, such as TFTP, cannot be returned this way, as the host passed in would be lost.
    RefPtr<IInfo> made = info.GetVars(className)->GetConstructor(u"Create", host.get())->Call();
    // Ownership is given up only after the constructor has succeeded. If the call above throws,
    // the unique_ptr still frees the host; if it returns, the clean-up of the script object does,
    // and keeping it here as well would free it twice.
    host.release();
    info.SetResultAsVariant(made->Value());
}

// ---------------------------------------------------------------------------
// Shell helpers

bool IsExecutable(const std::string& file) {
    // A name without a slash is looked up in the folders of PATH, the way a shell finds a command;
    // a name with a slash is taken as a path and tested directly.
    if (file.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string p = path ? path : "";
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find(':', start);
            std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Empty PATH entries are skipped. With "/usr/bin::/opt/bin" the middle entry is empty,
            // so only the two named folders are searched and the current folder is not.
            if (!dir.empty() && ::access((dir + "/" + file).c_str(), X_OK) == 0) return true;
            // The last entry has no colon after it, so the loop must end here: adding 1 to npos
            // would wrap round to 0 and start the search again.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return false;
    }
    struct stat st;
    // Folders usually carry the execute permission too, where it means that they may be entered,
    // so a path must also be a regular file to count as a program.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<std::string> CommandArguments(const std::string& fileName, const std::string& parameters) {
    // The program name goes in whole as the first argument, so a path with spaces needs no quotes.
    // Only the parameters are split into separate arguments.
    std::vector<std::string> argv{fileName};
    for (std::string& a : SplitCommandLine(parameters)) argv.push_back(std::move(a));
    return argv;
}

void CheckExit(const std::string& fileName, int code) {
    // Turns a failing program into a script exception, so that a build script stops at the failed
    // step unless it handles the error.
    if (code != 0) throw EExecuteError("\"" + fileName + "\" ended with exit code " + std::to_string(code));
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    // The kernel checks for the target and renames in one step, so a file that another process
    // creates at the last moment is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL can mean that the file system does not support the flag, and ENOSYS that the kernel
    // lacks the call; just these two go on to the portable way below. Other errors, such as EEXIST
    // for a target that is already there, are final. No other call may come before this test, as
    // it could change errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    std::error_code ec;
    // The portable rename replaces an existing file without asking, so the target has to be tested
    // first.
    if (fs::exists(to, ec)) return false;
    fs::rename(from, to, ec);
    return !ec;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    std::error_code ec;
    // A missing source, a folder or a device answers false here, before anything is written.
    if (!fs::is_regular_file(from, ec)) return false;
    // An early way out that spares a long copy. It does not settle the matter, because the target
    // may still appear during the copy; the rename without replacing decides that at the end.
    if (failIfExists && fs::exists(to, ec)) return false;
    // Through a temporary file beside the target, so that a failed copy
    // leaves the old target whole.
    std::string temp = to + ".tmp-copy";
    // A temporary file left over from an interrupted run has the same name, so it is overwritten
    // instead of making this copy fail.
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    if (failIfExists) {
        // The target was free at the start but may exist by now. In that case the finished copy is
        // discarded and the caller gets false, just as if the target had been there from the
        // beginning.
        if (!RenameNoReplace(temp, to)) {
            fs::remove(temp, ec);
            return false;
        }
        return true;
    }
    fs::rename(temp, to, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

} // namespace

// ---------------------------------------------------------------------------

TzodBuildScriptLib::TzodBuildScriptLib() {
    // The units must exist before the Declare methods run, as these dereference the stored
    // pointers. Many of the lambdas they register capture this library, so it has to stay alive
    // and at the same address for as long as a script can call them.
    FInternet = &AddUnit(u"Internet");
    FShell = &AddUnit(u"Shell");
    FOrvel = &AddUnit(u"Orvel");
    FCordova = &AddUnit(u"Cordova");
    DeclareInternet();
    DeclareShell();
    DeclareOrvel();
    DeclareCordova();
}

// Works out the limit for a program that is waited for: the smaller of the configured limit and
// the time left to the script. A configured value of 0 or less counts as no limit of its own. With
// 5000 ms left, a setting of 3000 gives 3000, while settings of 8000 or 0 both give 5000.
int TzodBuildScriptLib::ProgramTimeout() const {
    int limit = ProgramTimeoutMilliseconds;
    // A default-constructed time point marks a run without a deadline; the configured limit then
    // applies unchanged.
    if (Deadline != std::chrono::steady_clock::time_point{}) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
        // A program cannot outlast the script that started it.
        left = std::max<int64_t>(left, 1);
        // The time left was raised to at least 1 above. A passed deadline would otherwise give 0
        // or a negative number, which stands for no limit in this very test, and the program would
        // get unlimited time instead of next to none.
        if (limit <= 0 || left < limit) limit = static_cast<int>(left);
    }
    return limit;
}

// A folder given by the script wins, then the project folder; without a callback the result is
// empty. The const_cast is needed because the callback takes a non-const sender while this method
// is const.
std::string TzodBuildScriptLib::WorkingFolder(const std::string& path) const {
    if (!path.empty()) return path;
    if (OnGetProjectPath) return OnGetProjectPath(const_cast<TzodBuildScriptLib*>(this));
    return {};
}

// Sends one file in one connection through the shared FTP client. A null port leaves the port that
// the client already has, which is how the script overload without a port works. The host, user
// and password set here stay in the client after the call.
void TzodBuildScriptLib::Upload(const std::string& fileName, const std::string& host, const int64_t* port,
                                const std::string& userName, const std::string& password, const std::string& path) {
    // The client is tested before any of its settings is touched, so a script gets a clear message
    // when none has been assigned.
    if (!FTP) throw Exception(u"FTP not available");
    FTP->Host = host;
    if (port) FTP->Port = *port;
    FTP->Username = userName;
    // An empty password, which is also the default of the script parameter, is replaced by
    // DefaultFtpPassword.
    FTP->Password = password.empty() ? DefaultFtpPassword : password;
    // A failure at any step closes the connection (the client does so
    // itself for server failures; this covers the others).
    try {
        FTP->Connect();
        // The folder must be changed before Put, which is given no destination name. An empty path
        // means the root folder.
        FTP->ChangeDir(path.empty() ? std::string("/") : path);
        FTP->Put(fileName, {}, false, -1);
    } catch (...) {
        FTP->Disconnect();
        // Rethrown after the clean-up, so that the script sees the original error and not a
        // successful upload.
        throw;
    }
    FTP->Disconnect();
}

void TzodBuildScriptLib::SendEmail(const std::string& host, const std::string& recipient, const std::string& subject,
                                   const std::string& body, const std::string& attachment) {
    if (!SMTP) throw Exception(u"SMTP not available");
    // A host may name its port ("host:port", "[::1]:port"); else 25.
    SMTP->Host = host;
    SMTP->Port = 25;
    // The last colon is the candidate for the port separator. In an IPv6 address without brackets
    // the colons belong to the address, so such a host must not be split.
    size_t colon = host.rfind(':');
    bool bracketed = !host.empty() && host[0] == '[';
    // Splits when the colon follows "]" in a bracketed host, or is the only colon in a plain one,
    // and nothing but digits comes after it. "mail.example.org:587" gives port 587, whereas "::1"
    // has two colons and stays whole with port 25. In a bracketed host the character before the
    // colon always exists, since the first one is "[".
    if (colon != std::string::npos && (bracketed ? host[colon - 1] == ']' : host.find(':') == colon) &&
        colon + 1 < host.size() && host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        // Cuts the brackets off along with the port. For "[::1]:2525" the colon is at index 5, so
        // 5 - 2 = 3 characters from index 1 give "::1".
        SMTP->Host = host.substr(bracketed ? 1 : 0, colon - (bracketed ? 2 : 0));
        SMTP->Port = std::stoll(host.substr(colon + 1));
    }
    TMailMessage message;
    message.From = "Trelvik";
    message.SetRecipients(recipient);
    message.Subject = subject;
    message.Body = body;
    std::error_code ec;
    // The path is added only if it names a regular file; otherwise the message goes out without an
    // attachment.
    if (!attachment.empty() && fs::is_regular_file(attachment, ec)) message.Attachments.push_back(attachment);
    try {
        SMTP->Connect();
        SMTP->Send(message);
    } catch (...) {
        // The connection may have failed to open or may already be closed, so the state is asked
        // first. The error itself goes on to the caller.
        if (SMTP->Connected()) SMTP->Disconnect();
        throw;
    }
    if (SMTP->Connected()) SMTP->Disconnect();
}

void TzodBuildScriptLib::ZipProject(const std::string& outputFileName) {
    // Both callbacks are needed, one for the folder to pack and one for the default archive name.
    // Without either of them the call ends quietly and writes nothing.
    if (!OnGetProjectName || !OnGetProjectPath) return;
    std::string projectPath = OnGetProjectPath(this);
    // An empty path must not go on: the mask further down would then no longer be tied to a
    // project folder.
    if (projectPath.empty()) throw EZipError("The project has not been saved: there is nothing to zip");
    TZipArchive zip;
    // Entries keep their folders relative to the project folder: files of
    // the same name in different folders must not overwrite each other.
    zip.StoreOptions = soStripDrive | soRemoveDots | soRecurse;
    zip.TempDirectory = fs::temp_directory_path().string();
    // A name without an extension is taken as a folder, and the archive is named after the project
    // inside it: "out" with the project Shop gives "out/Shop.zip". "out/a.zip" is used as it
    // stands.
    zip.FileName = ExtractFileExt(outputFileName).empty()
                       ? IncludeTrailingPathDelimiter(outputFileName) + OnGetProjectName(this) + ".zip"
                       : outputFileName;
    std::error_code ec;
    fs::path folder = fs::path(zip.FileName).parent_path();
    // Creates the missing folders above the archive. A bare file name has no parent, and there is
    // nothing to create for it.
    if (!folder.empty()) fs::create_directories(folder, ec);
    zip.BaseDirectory = IncludeTrailingPathDelimiter(projectPath);
    // The archive may lie inside the project folder, so its own name is passed as the exclusion;
    // otherwise an archive from an earlier run would be packed into the new one.
    zip.AddFiles(zip.BaseDirectory + "*.*", zip.FileName);
    zip.Save();
}

// ---------------------------------------------------------------------------
// "Internet"

void TzodBuildScriptLib::DeclareInternet() {
    TzodUnit& u = *FInternet;
    Enum(u, u"TSMTPAuthenticationType", {u"satNone", u"satDefault", u"satSASL"});
    Enum(u, u"TUseTls", {u"utNoTLSSupport", u"utUseImplicitTLS", u"utUseRequireTLS", u"utUseExplicitTLS"});
    Enum(u, u"TMessageEncoding", {u"meDefault", u"meMIME", u"mePlainText"});
    Enum(u, u"TMessageFlags", {u"mfAnswered", u"mfFlagged", u"mfDeleted", u"mfDraft", u"mfSeen", u"mfRecent"}, true);
    Enum(u, u"TFtpProxyType",
         {u"fpcmNone", u"fpcmUserSite", u"fpcmSite", u"fpcmOpen", u"fpcmUserPass", u"fpcmTransparent",
          u"fpcmUserHostFireWallID", u"fpcmNovellBorder", u"fpcmHttpProxyWithFtp", u"fpcmCustomProxy"});
    Enum(u, u"TAuthCmd", {u"tAuto", u"tAuthTLS", u"tAuthSSL", u"tAuthTLSC", u"tAuthTLSP"});
    Enum(u, u"TIPVersion", {u"IPv4", u"IPv6"});
    Enum(u, u"TReuseSocket", {u"rsOSDependent", u"rsTrue", u"rsFalse"});
    Enum(u, u"TFTPDataPortSecurity", {u"ftpdpsClear", u"ftpdpsPrivate"});
    Enum(u, u"TFTPTransferType", {u"ftASCII", u"ftBinary"});
    Enum(u, u"TFTPDataStructure", {u"dsFile", u"dsRecord", u"dsPage"});
    Enum(u, u"TFTPTransferMode", {u"dmStream", u"dmDeflate"});

    // One body for both overloads. With a port, the parameters after the host move up by one, so
    // the user name is read from index 3 instead of 2. The address of the local port stays valid,
    // because Upload uses it only during the call.
    auto upload = [this](TProgramInfo& info, bool withPort) {
        int32_t i = withPort ? 1 : 0;
        int64_t port = withPort ? info.GetParamAsInteger(2) : 0;
        Upload(StrParam(info, 0), StrParam(info, 1), withPort ? &port : nullptr, StrParam(info, 2 + i),
               StrParam(info, 3 + i), StrParam(info, 4 + i));
    };
    u.Functions.Add(u"Upload").Param(u"Filename", u"String").Param(u"Host", u"String").Param(u"Port", u"Integer")
        .Param(u"Username", u"String", Variant(u"anonymous")).Param(u"Password", u"String", Variant(u""))
        .Param(u"Path", u"String", Variant(u"/")).SetOverloaded()
        .Eval([upload](TProgramInfo& info) { upload(info, true); });
    // The overload without a port differs from the one above in its third parameter, a string
    // instead of an integer, which is what a call with three arguments is told apart by.
    u.Functions.Add(u"Upload").Param(u"Filename", u"String").Param(u"Host", u"String")
        .Param(u"Username", u"String", Variant(u"anonymous")).Param(u"Password", u"String", Variant(u""))
        .Param(u"Path", u"String", Variant(u"/")).SetOverloaded()
        .Eval([upload](TProgramInfo& info) { upload(info, false); });
    u.Functions.Add(u"SendEmail").Param(u"Host", u"String").Param(u"Recipient", u"String")
        .Param(u"Subject", u"String", Variant(u"")).Param(u"Body", u"String", Variant(u""))
        .Param(u"Attachment", u"String", Variant(u"")).Eval([this](TProgramInfo& info) {
            SendEmail(StrParam(info, 0), StrParam(info, 1), StrParam(info, 2), StrParam(info, 3), StrParam(info, 4));
        });

    // TFtpProxySettings
    {
        using H = TProxySettingsHost;
        TzodClass& c = u.Classes.Add(u"TFtpProxySettings");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        // Keeps a host that is already there. ReturnBound relies on this to wrap a copy of the
        // settings of a client; a plain Create in a script arrives with null and gets new
        // settings.
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
            if (!ext) ext = std::make_unique<H>().release();
        });
        Property<H>(c, u"ProxyType", u"TFtpProxyType", [](H& h) { return Variant(h.Settings.ProxyType); },
                    [](H& h, const Variant& v) { h.Settings.ProxyType = v.ToInt64(); });
        // Three text fields share one loop. The member pointer is copied into a local variable
        // first, because the accessors capture it by value and are used long after the loop has
        // ended.
        for (auto entry : {std::pair{u"Host", &TFtpProxySettings::Host}, {u"Username", &TFtpProxySettings::Username},
                           {u"Password", &TFtpProxySettings::Password}}) {
            auto field = entry.second;
            Property<H>(c, entry.first, u"String", [field](H& h) { return Variant(U16(h.Settings.*field)); },
                        [field](H& h, const Variant& v) { h.Settings.*field = U8(VarToStr(v)); });
        }
        Property<H>(c, u"Port", u"Integer", [](H& h) { return Variant(h.Settings.Port); },
                    [](H& h, const Variant& v) { h.Settings.Port = v.ToInt64(); });
    }

    // TFTP
    {
        using H = TFtpClient;
        TzodClass& c = u.Classes.Add(u"TFTP");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        // Each script object gets a client of its own, separate from the shared one that Upload
        // uses, so its settings and connection do not mix with those of Upload.
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) { ext = std::make_unique<H>().release(); });
        Proc<H>(c, u"Abort", [](H& h, TProgramInfo&) { h.Abort(); });
        Proc<H>(c, u"ChangeDir", [](H& h, TProgramInfo& i) { h.ChangeDir(StrParam(i, 0)); }).Param(u"DirName", u"String");
        Proc<H>(c, u"ChangeDirUp", [](H& h, TProgramInfo&) { h.ChangeDirUp(); });
        Proc<H>(c, u"Connect", [](H& h, TProgramInfo&) { h.Connect(); });
        Proc<H>(c, u"Delete", [](H& h, TProgramInfo& i) { h.Delete(StrParam(i, 0)); }).Param(u"FileName", u"String");
        Proc<H>(c, u"Disconnect", [](H& h, TProgramInfo&) { h.Disconnect(); });
        Proc<H>(c, u"Get", [](H& h, TProgramInfo& i) {
            h.Get(StrParam(i, 0), StrParam(i, 1), i.GetParamAsBoolean(2), i.GetParamAsBoolean(3));
        }).Param(u"SourceFileName", u"String").Param(u"DestFileName", u"String")
            .Param(u"CanOverwrite", u"Boolean", Variant(false)).Param(u"Resume", u"Boolean", Variant(false));
        Proc<H>(c, u"Login", [](H& h, TProgramInfo&) { h.Login(); });
        Proc<H>(c, u"MakeDir", [](H& h, TProgramInfo& i) { h.MakeDir(StrParam(i, 0)); }).Param(u"DirName", u"String");
        Proc<H>(c, u"Noop", [](H& h, TProgramInfo&) { h.Noop(); });
        // The defaults, an empty destination, no append and a start of -1, are the same values
        // that Upload passes, so Put with just a file name behaves like the transfer step there.
        Proc<H>(c, u"Put", [](H& h, TProgramInfo& i) {
            h.Put(StrParam(i, 0), StrParam(i, 1), i.GetParamAsBoolean(2), i.GetParamAsInteger(3));
        }).Param(u"SourceFileName", u"String").Param(u"DestinationFileName", u"String", Variant(u""))
            .Param(u"Append", u"Boolean", Variant(false)).Param(u"StartPos", u"Integer", Variant(int64_t(-1)));
        Proc<H>(c, u"RemoveDir", [](H& h, TProgramInfo& i) { h.RemoveDir(StrParam(i, 0)); }).Param(u"DirName", u"String");
        Proc<H>(c, u"Rename", [](H& h, TProgramInfo& i) { h.Rename(StrParam(i, 0), StrParam(i, 1)); })
            .Param(u"SourceFileName", u"String").Param(u"DestFileName", u"String");
        Proc<H>(c, u"RetrieveCurrentDir", [](H& h, TProgramInfo& i) { i.SetResultAsString(U16(h.RetrieveCurrentDir())); })
            .Returns(u"String");
        Proc<H>(c, u"Size", [](H& h, TProgramInfo& i) { i.SetResultAsInteger(h.Size(StrParam(i, 0))); })
            .Param(u"FileName", u"String").Returns(u"Integer");
        Proc<H>(c, u"CRC", [](H& h, TProgramInfo& i) {
            i.SetResultAsInteger(h.CRC(StrParam(i, 0), i.GetParamAsInteger(1), i.GetParamAsInteger(2)));
        }).Param(u"FileName", u"String").Param(u"StartPoint", u"Integer", Variant(int64_t(0)))
            .Param(u"EndPoint", u"Integer", Variant(int64_t(0))).Returns(u"Integer");
        StrProp<H>(c, u"BoundIP", &H::BoundIP);
        IntProp<H>(c, u"BoundPort", &H::BoundPort);
        IntProp<H>(c, u"BoundPortMax", &H::BoundPortMax);
        IntProp<H>(c, u"BoundPortMin", &H::BoundPortMin);
        IntProp<H>(c, u"ConnectionTimeOut", &H::ConnectionTimeOut);
        IntProp<H>(c, u"ReuseSocket", &H::ReuseSocket, u"TReuseSocket");
        BoolProp<H>(c, u"UseNagle", &H::UseNagle);
        ReadOnlyProp<H>(c, u"SupportsTLS", u"Boolean", [](H& h) { return Variant(h.SupportsTLS()); });
        ReadOnlyProp<H>(c, u"Capabilities", u"String", [](H& h) { return Variant(U16(h.Capabilities())); });
        IntProp<H>(c, u"IPVersion", &H::IPVersion, u"TIPVersion");
        BoolProp<H>(c, u"AutoIssueFEAT", &H::AutoIssueFEAT);
        StrProp<H>(c, u"Host", &H::Host);
        BoolProp<H>(c, u"UseCCC", &H::UseCCC);
        BoolProp<H>(c, u"Passive", &H::Passive);
        BoolProp<H>(c, u"PassiveUseControlHost", &H::PassiveUseControlHost);
        IntProp<H>(c, u"DataPortProtection", &H::DataPortProtection, u"TFTPDataPortSecurity");
        IntProp<H>(c, u"AUTHCmd", &H::AUTHCmd, u"TAuthCmd");
        IntProp<H>(c, u"DataPort", &H::DataPort);
        IntProp<H>(c, u"DataPortMax", &H::DataPortMax);
        IntProp<H>(c, u"DataPortMin", &H::DataPortMin);
        StrProp<H>(c, u"ExternalIP", &H::ExternalIP);
        StrProp<H>(c, u"Password", &H::Password);
        IntProp<H>(c, u"TransferType", &H::TransferType, u"TFTPTransferType");
        IntProp<H>(c, u"TransferTimeout", &H::TransferTimeout);
        IntProp<H>(c, u"ListenTimeout", &H::ListenTimeout);
        StrProp<H>(c, u"Username", &H::Username);
        IntProp<H>(c, u"Port", &H::Port);
        ReadOnlyProp<H>(c, u"CanResume", u"Boolean", [](H& h) { return Variant(h.CanResume()); });
        BoolProp<H>(c, u"UseExtensionDataPort", &H::UseExtensionDataPort);
        BoolProp<H>(c, u"UseMLIS", &H::UseMLIS);
        BoolProp<H>(c, u"TryNATFastTrack", &H::TryNATFastTrack);
        // Reading gives a copy of the settings; writing copies them in.
        TzodMethod& getProxy = c.Methods.Add(u"GetProxySettings").Returns(u"TFtpProxySettings");
        getProxy.Visibility = cvPrivate;
        // Since the script gets a copy, changing a field of the returned object does not reach the
        // client until the object is assigned back to ProxySettings.
        getProxy.Eval([](TProgramInfo& info, TObject* ext) {
            auto copy = std::make_unique<TProxySettingsHost>();
            copy->Settings = HostAs<H>(ext).ProxySettings;
            ReturnBound(info, u"TFtpProxySettings", std::move(copy));
        });
        TzodMethod& setProxy = c.Methods.Add(u"SetProxySettings").Param(u"Value", u"TFtpProxySettings");
        setProxy.Visibility = cvPrivate;
        setProxy.Eval([](TProgramInfo& info, TObject* ext) {
            // If the cast yields no settings object, the client keeps the settings it has.
            if (auto* from = As<TProxySettingsHost>(info.GetParamAsObject(0))) HostAs<H>(ext).ProxySettings = from->Settings;
        });
        c.Properties.Add(u"ProxySettings").Type(u"TFtpProxySettings").Read(u"GetProxySettings").Write(u"SetProxySettings");
        StrProp<H>(c, u"Account", &H::Account);
        BoolProp<H>(c, u"UseHOST", &H::UseHOST);
        StrProp<H>(c, u"ServerHOST", &H::ServerHOST);
        IntProp<H>(c, u"UseTLS", &H::UseTLS, u"TUseTls");
        IntProp<H>(c, u"ReadTimeout", &H::ReadTimeout);
    }

    // TEMailAddressItem
    {
        using H = TAddressItemHost;
        TzodClass& c = u.Classes.Add(u"TEMailAddressItem");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").SetOverloaded().Eval([](TProgramInfo&, TObject*& ext) {
            if (!ext) ext = std::make_unique<H>().release();
        });
        // Unlike the overload without parameters, this one always makes a new host, so it is meant
        // for scripts and not for wrapping an existing host.
        c.Constructors.Add(u"Create").Param(u"Text", u"String").SetOverloaded().Eval([](TProgramInfo& info, TObject*& ext) {
            auto h = std::make_unique<H>();
            h->Text = StrParam(info, 0);
            ext = h.release();
        });
        // Writing one part reads the other from the old text and then rebuilds the whole. The
        // order is safe to rely on because both arguments are finished strings before Set replaces
        // the text.
        Property<H>(c, u"Address", u"String", [](H& h) { return Variant(U16(h.Address())); },
                    [](H& h, const Variant& v) { h.Set(h.Name(), U8(VarToStr(v))); });
        Property<H>(c, u"Name", u"String", [](H& h) { return Variant(U16(h.Name())); },
                    [](H& h, const Variant& v) { h.Set(U8(VarToStr(v)), h.Address()); });
        StrProp<H>(c, u"Text", &H::Text);
        Property<H>(c, u"Domain", u"String", [](H& h) {
            std::string a = h.Address();
            size_t at = a.find('@');
            return Variant(U16(at == std::string::npos ? std::string() : a.substr(at + 1)));
        }, [](H& h, const Variant& v) {
            std::string a = h.Address();
            h.Set(h.Name(), a.substr(0, a.find('@')) + "@" + U8(VarToStr(v)));
        });
        Property<H>(c, u"User", u"String", [](H& h) {
            std::string a = h.Address();
            return Variant(U16(a.substr(0, a.find('@'))));
        }, [](H& h, const Variant& v) {
            std::string a = h.Address();
            size_t at = a.find('@');
            h.Set(h.Name(), U8(VarToStr(v)) + (at == std::string::npos ? std::string() : a.substr(at)));
        });
    }

    // TEMailAddressList
    {
        using H = TAddressListHost;
        TzodClass& c = u.Classes.Add(u"TEMailAddressList");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
            // A host passed in, such as the one made for the recipients of a message, is kept; a
            // list that a script creates itself starts empty on its own vector.
            if (!ext) ext = std::make_unique<H>().release();
        });
        Proc<H>(c, u"SortByDomain", [](H& h, TProgramInfo&) {
            // Sorts the vector behind the list in place, so for the recipients of a message the
            // order in the message itself changes. The sort is stable: addresses of the same
            // domain keep their order. An upper-case letter sorts before a lower-case one, as the
            // comparison goes by character code.
            std::stable_sort(h.Addresses->begin(), h.Addresses->end(), [](const std::string& a, const std::string& b) {
                std::string x = MailAddressOf(a), y = MailAddressOf(b);
                // Without "@", find answers npos and adding 1 wraps to 0, so the whole address
                // serves as the sort key instead of substr throwing.
                return x.substr(x.find('@') + 1) < y.substr(y.find('@') + 1);
            });
        });
        Proc<H>(c, u"Add", [](H& h, TProgramInfo& info) {
            h.Addresses->push_back({});
            ReturnBound(info, u"TEMailAddressItem", std::make_unique<TAddressItemHost>());
        }).Returns(u"TEMailAddressItem");
        ReadOnlyProp<H>(c, u"EMailAddresses", u"String", [](H& h) {
            std::string all;
            for (const std::string& a : *h.Addresses)
                if (!a.empty()) all += (all.empty() ? "" : ", ") + a;
            return Variant(U16(all));
        });
        // Shared bounds check of the getter and the setter. Negative indexes are tested before the
        // cast, which would turn them into huge unsigned numbers. The result is a reference into
        // the vector and must be used before anything adds entries to it.
        auto checked = [](H& h, int64_t i) -> std::string& {
            if (i < 0 || static_cast<size_t>(i) >= h.Addresses->size())
                throw EListError(UnicodeString("List index out of bounds (" + std::to_string(i) + ")"));
            return (*h.Addresses)[size_t(i)];
        };
        TzodMethod& getItem = c.Methods.Add(u"GetItems").Param(u"Index", u"Integer").Returns(u"TEMailAddressItem");
        getItem.Visibility = cvPrivate;
        getItem.Eval([checked](TProgramInfo& info, TObject* ext) {
            auto item = std::make_unique<TAddressItemHost>();
            // The item receives a copy of the text. A change to it reaches the list only when the
            // script assigns the item back through Items.
            item->Text = checked(HostAs<H>(ext), info.GetParamAsInteger(0));
            ReturnBound(info, u"TEMailAddressItem", std::move(item));
        });
        TzodMethod& setItem = c.Methods.Add(u"SetItems").Param(u"Index", u"Integer").Param(u"Value", u"TEMailAddressItem");
        setItem.Visibility = cvPrivate;
        setItem.Eval([checked](TProgramInfo& info, TObject* ext) {
            // The index is checked before the value is looked at, so a bad index raises the list
            // error whatever is assigned.
            std::string& slot = checked(HostAs<H>(ext), info.GetParamAsInteger(0));
            if (auto* from = As<TAddressItemHost>(info.GetParamAsObject(1))) slot = from->Text;
        });
        TzodProperty& items = c.Properties.Add(u"Items").Type(u"TEMailAddressItem").Read(u"GetItems").Write(u"SetItems");
        // Makes Items an indexed property. The index becomes the first parameter of both
        // accessors, which is why the setter finds its value at position 1.
        items.Parameters.Add(u"Index").DataType = u"Integer";
    }

    // TMailMessage
    {
        using H = TMailMessage;
        TzodClass& c = u.Classes.Add(u"TMailMessage");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) { ext = std::make_unique<H>().release(); });
        Proc<H>(c, u"AddHeader", [](H& h, TProgramInfo& i) { h.ExtraHeaders.push_back(StrParam(i, 0)); }).Param(u"Value", u"String");
        Proc<H>(c, u"Clear", [](H& h, TProgramInfo&) { h.Clear(); });
        Proc<H>(c, u"ClearBody", [](H& h, TProgramInfo&) {
            // Attachments count as part of the body here, which is why ClearHeader saves the same
            // two fields.
            h.Body.clear();
            h.Attachments.clear();
        });
        Proc<H>(c, u"ClearHeader", [](H& h, TProgramInfo&) {
            // Clear empties more than the header, so the body and the attachments are copied out
            // first and put back afterwards.
            std::string body = h.Body;
            std::vector<std::string> attachments = h.Attachments;
            h.Clear();
            h.Body = body;
            h.Attachments = attachments;
        });
        Proc<H>(c, u"GenerateHeader", [](H& h, TProgramInfo&) { h.GenerateHeader(); });
        Proc<H>(c, u"LoadFromFile", [](H& h, TProgramInfo& i) {
            std::string name = StrParam(i, 0);
            // Binary mode hands the parser the bytes as they are in the file, with no translation
            // of line ends.
            std::ifstream in(name, std::ios::binary);
            // Thrown before Parse, so a file that cannot be opened leaves the message as it was.
            if (!in) throw EFOpenError(UnicodeString(u"Cannot open file \"") + U16(name) + u"\"");
            h.Parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), i.GetParamAsBoolean(1));
        }).Param(u"FileName", u"String").Param(u"HeadersOnly", u"Boolean");
        Proc<H>(c, u"ProcessHeaders", [](H&, TProgramInfo&) {});
        Proc<H>(c, u"SaveToFile", [](H& h, TProgramInfo& i) {
            SaveTextFile(StrParam(i, 0), h.Compose(i.GetParamAsBoolean(1)));
        }).Param(u"FileName", u"String").Param(u"HeadersOnly", u"Boolean");
        auto text = [](std::string H::*field) { return field; };
        IntProp<H>(c, u"Flags", &H::Flags, u"TMessageFlags");
        BoolProp<H>(c, u"IsEncoded", &H::IsEncoded);
        StrProp<H>(c, u"MsgId", text(&H::MsgId));
        StrProp<H>(c, u"UID", &H::UID);
        ReadOnlyProp<H>(c, u"IsMsgSinglePartMime", u"Boolean", [](H& h) { return Variant(h.IsMsgSinglePartMime()); });
        StrProp<H>(c, u"AttachmentEncoding", &H::AttachmentEncoding);
        StrProp<H>(c, u"Body", &H::Body);
        StrProp<H>(c, u"CharSet", &H::CharSet);
        StrProp<H>(c, u"ContentType", &H::ContentType);
        StrProp<H>(c, u"ContentTransferEncoding", &H::ContentTransferEncoding);
        BoolProp<H>(c, u"NoEncode", &H::NoEncode);
        BoolProp<H>(c, u"NoDecode", &H::NoDecode);
        StrProp<H>(c, u"Organization", &H::Organization);
        StrProp<H>(c, u"References", &H::References);
        StrProp<H>(c, u"InReplyTo", &H::InReplyTo);
        StrProp<H>(c, u"Subject", &H::Subject);
        BoolProp<H>(c, u"UseNowForDate", &H::UseNowForDate);
        BoolProp<H>(c, u"ConvertPreamble", &H::ConvertPreamble);
        StrProp<H>(c, u"AttachmentTempDirectory", &H::AttachmentTempDirectory);
        // The sender and the recipients, so that TSMTP.Send has somewhere to send.
        StrProp<H>(c, u"From", &H::From);
        TzodMethod& recipients = c.Methods.Add(u"GetRecipients").Returns(u"TEMailAddressList");
        recipients.Visibility = cvPrivate;
        recipients.Eval([](TProgramInfo& info, TObject* ext) {
            auto list = std::make_unique<TAddressListHost>();
            // The list works directly on the recipients of the message, so sorting it or assigning
            // its items changes the message, and the property needs no Write accessor.
            list->Addresses = &HostAs<H>(ext).Recipients;
            // Ties the life of the message to the list. The pointer set above goes into the
            // message host, which would be freed with its script object if the script let go of
            // the message first.
            list->Owner = RefPtr<IInterface>::Share(info.ScriptObj());
            ReturnBound(info, u"TEMailAddressList", std::move(list));
        });
        c.Properties.Add(u"Recipients").Type(u"TEMailAddressList").Read(u"GetRecipients");
        Proc<H>(c, u"AddAttachment", [](H& h, TProgramInfo& i) { h.Attachments.push_back(StrParam(i, 0)); })
            .Param(u"FileName", u"String");
        // The public accessor pairs of the message.
        Proc<H>(c, u"GetEncoding", [](H& h, TProgramInfo& i) { i.SetResultAsInteger(h.Encoding); }).Returns(u"TMessageEncoding");
        Proc<H>(c, u"SetEncoding", [](H& h, TProgramInfo& i) { h.Encoding = i.GetParamAsInteger(0); })
            .Param(u"Value", u"TMessageEncoding");
        Proc<H>(c, u"GetContentDisposition", [](H& h, TProgramInfo& i) { i.SetResultAsString(U16(h.ContentDisposition)); })
            .Returns(u"String");
        Proc<H>(c, u"SetContentDisposition", [](H& h, TProgramInfo& i) { h.ContentDisposition = StrParam(i, 0); })
            .Param(u"Value", u"String");
        c.Properties.Add(u"ContentDisposition").Type(u"String").Read(u"GetContentDisposition").Write(u"SetContentDisposition");
        c.Properties.Add(u"Encoding").Type(u"TMessageEncoding").Read(u"GetEncoding").Write(u"SetEncoding");
    }

    // TSMTP
    {
        using H = TSmtpClient;
        TzodClass& c = u.Classes.Add(u"TSMTP");
        c.IsSealed = true;
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) { ext = std::make_unique<H>().release(); });
        Proc<H>(c, u"Connect", [](H& h, TProgramInfo&) { h.Connect(); });
        Proc<H>(c, u"Disconnect", [](H& h, TProgramInfo&) { h.Disconnect(); });
        Proc<H>(c, u"Verify", [](H& h, TProgramInfo& i) { i.SetResultAsString(U16(h.Verify(StrParam(i, 0)))); })
            .Param(u"Username", u"String").Returns(u"String");
        Proc<H>(c, u"Authenticate", [](H& h, TProgramInfo& i) { i.SetResultAsBoolean(h.Authenticate()); }).Returns(u"Boolean");
        Proc<H>(c, u"Send", [](H& h, TProgramInfo& i) {
            auto* message = As<TMailMessage>(i.GetParamAsObject(0));
            // Tested here because the message is dereferenced on the next line; a script that
            // passes nil gets an exception it can handle.
            if (!message) throw Exception(u"Send needs a mail message");
            h.Send(*message);
        }).Param(u"MailMessage", u"TMailMessage");
        StrProp<H>(c, u"Host", &H::Host);
        StrProp<H>(c, u"Username", &H::Username);
        StrProp<H>(c, u"Password", &H::Password);
        IntProp<H>(c, u"Port", &H::Port);
        IntProp<H>(c, u"UseTLS", &H::UseTLS, u"TUseTls");
        BoolProp<H>(c, u"ValidateAuthLoginCapability", &H::ValidateAuthLoginCapability);
        IntProp<H>(c, u"AuthType", &H::AuthType, u"TSMTPAuthenticationType");
        ReadOnlyProp<H>(c, u"DidAuthenticate", u"Boolean", [](H& h) { return Variant(h.DidAuthenticate()); });
        StrProp<H>(c, u"MailAgent", &H::MailAgent);
        StrProp<H>(c, u"HeloName", &H::HeloName);
        BoolProp<H>(c, u"UseEhlo", &H::UseEhlo);
        BoolProp<H>(c, u"PipeLine", &H::PipeLine);
        StrProp<H>(c, u"VerpDelims", &H::VerpDelims);
    }
}

// ---------------------------------------------------------------------------
// "Shell"

void TzodBuildScriptLib::DeclareShell() {
    TzodUnit& u = *FShell;
    Enum(u, u"TOpenOptions",
         {u"ofReadOnly", u"ofOverwritePrompt", u"ofHideReadOnly", u"ofNoChangeDir", u"ofShowHelp", u"ofNoValidate",
          u"ofAllowMultiSelect", u"ofExtensionDifferent", u"ofPathMustExist", u"ofFileMustExist", u"ofCreatePrompt",
          u"ofShareAware", u"ofNoReadOnlyReturn", u"ofNoTestFileCreate", u"ofNoNetworkButton", u"ofNoLongNames",
          u"ofOldStyleDialog", u"ofNoDereferenceLinks", u"ofEnableIncludeNotify", u"ofEnableSizing",
          u"ofDontAddToRecent", u"ofForceShowHidden"},
         true);
    Enum(u, u"TOpenOptionsEx", {u"ofExNoPlacesBar"}, true);
    Enum(u, u"TZipDeflationOption", {u"doInvalid", u"doNormal", u"doMaximum", u"doFast", u"doSuperFast"});
    Enum(u, u"TZipSupportedMethod", {u"smStored", u"smDeflated", u"smBestMethod"});
    // The StoreOptions property of TZipper hands the set to the archive as a plain number, in the
    // same field that ZipProject fills from the native constants, so the elements here must stay
    // in step with those.
    Enum(u, u"TStoreOptions", {u"soStripDrive", u"soStripPath", u"soRemoveDots", u"soRecurse", u"soFreshen", u"soReplace"},
         true);

    // Declares the three parameters that the program-starting functions share. Only the file name
    // is required; an empty path ends up as the project folder through WorkingFolder.
    auto params3 = [](TzodFunction& f) -> TzodFunction& {
        return f.Param(u"FileName", u"String").Param(u"Parameters", u"String", Variant(u"")).Param(u"Path", u"String", Variant(u""));
    };
    params3(u.Functions.Add(u"Call")).Eval([this](TProgramInfo& info) {
        std::string file = StrParam(info, 0);
        // Waits for the program, passes its output to OnProgramOutput and raises an exception for
        // an exit code other than 0. ShellExecute, by contrast, looks only at whether the start
        // succeeded.
        CheckExit(file, RunProgram(CommandArguments(file, StrParam(info, 1)), WorkingFolder(StrParam(info, 2)),
                                   ProgramTimeout(), OnProgramOutput));
    });
    params3(u.Functions.Add(u"ShellExecute")).Eval([this](TProgramInfo& info) {
        std::string file = StrParam(info, 0);
        std::string folder = WorkingFolder(StrParam(info, 2));
        // Decides between running and opening: a program is started with the parameters, while
        // anything else is handed to the desktop opener as a document, and the parameters are then
        // not used.
        if (IsExecutable(file)) {
            if (!ExecuteFile(file, StrParam(info, 1), folder))
                throw EExecuteError("Failed to start \"" + file + "\": no such program");
        } else {
            // A relative document name is resolved against the working folder: "docs/index.html"
            // with the folder "/work/app" gives "/work/app/docs/index.html". An absolute name, or
            // any name when the folder is empty, is left as it is.
            std::string target = file.empty() || file[0] == '/' || folder.empty() ? file : IncludeTrailingPathDelimiter(folder) + file;
            std::error_code ec;
            if (!fs::exists(target, ec) && file.find("://") == std::string::npos)
                throw EExecuteError("Failed to open \"" + file + "\": no such file");
            if (!ShellOpen(target)) throw EExecuteError("Failed to open \"" + file + "\": no opener (xdg-open) found");
        }
    });
    params3(u.Functions.Add(u"ShellExecuteEx")).Eval([this](TProgramInfo& info) {
        std::string file = StrParam(info, 0);
        std::string folder = WorkingFolder(StrParam(info, 2));
        if (IsExecutable(file)) {
            // Same choice as in ShellExecute, but the program is waited for within the time limit
            // and its exit code is checked.
            CheckExit(file, RunProgram(CommandArguments(file, StrParam(info, 1)), folder, ProgramTimeout(), OnProgramOutput));
            return;
        }
        std::string target = file.empty() || file[0] == '/' || folder.empty() ? file : IncludeTrailingPathDelimiter(folder) + file;
        std::error_code ec;
        if (!fs::exists(target, ec) && file.find("://") == std::string::npos)
            throw EExecuteError("Failed to open \"" + file + "\": no such file");
        // A name that starts with "-" would be read by xdg-open as an option, so "-notes.html" is
        // passed as "./-notes.html". The target is not empty at this point, as an empty name has
        // already failed the test above.
        CheckExit("xdg-open", RunProgram({"xdg-open", target[0] == '-' ? "./" + target : target}, {}, ProgramTimeout(),
                                         OnProgramOutput));
    });
    u.Functions.Add(u"CopyFile").Param(u"OldFileName", u"String").Param(u"NewFileName", u"String")
        .Param(u"Overwrite", u"Boolean", Variant(false)).Returns(u"Boolean").Eval([](TProgramInfo& info) {
            // Overwrite is passed as the fail-if-exists flag, as scripts expect.
            info.SetResultAsBoolean(CopyFileTo(StrParam(info, 0), StrParam(info, 1), info.GetParamAsBoolean(2)));
        });
    // Answers false if the new name is already taken, since the rename here never replaces a file.
    u.Functions.Add(u"RenameFile").Param(u"OldFileName", u"String").Param(u"NewFileName", u"String").Returns(u"Boolean")
        .Eval([](TProgramInfo& info) { info.SetResultAsBoolean(RenameNoReplace(StrParam(info, 0), StrParam(info, 1))); });
    u.Functions.Add(u"DeleteFile").Param(u"FileName", u"String").Returns(u"Boolean").Eval([](TProgramInfo& info) {
        std::error_code ec;
        std::string name = StrParam(info, 0);
        // The folder test comes first because fs::remove would also delete an empty folder. A file
        // that does not exist gives false as well, since remove reports that nothing was removed.
        info.SetResultAsBoolean(!fs::is_directory(name, ec) && fs::remove(name, ec) && !ec);
    });
    u.Functions.Add(u"SetCurrentDir").Param(u"Directory", u"String").Eval([](TProgramInfo& info) {
        std::string dir = StrParam(info, 0);
        std::error_code ec;
        // The current folder belongs to the whole process, so relative names in later calls, and
        // in other threads too, are resolved against the new folder from here on.
        fs::current_path(dir, ec);
        if (ec) throw EExecuteError("Cannot change to the folder \"" + dir + "\": " + ec.message());
    });

    // TOpenDialog, TSaveDialog
    {
        using H = TFileDialogHost;
        TzodClass& c = u.Classes.Add(u"TOpenDialog");
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
            if (!ext) ext = std::make_unique<H>().release();
        });
        // Makes the body of Execute for either dialog, the only difference being the save flag.
        // The flag is written on each call, and the rest of the request is what the script has set
        // through the properties.
        auto execute = [](bool save) {
            return [save](TProgramInfo& info, TObject* ext) {
                H& h = HostAs<H>(ext);
                h.Request.Save = save;
                info.SetResultAsBoolean(Prompt().SelectFile(h.Request));
            };
        };
        TzodMethod& exec = c.Methods.Add(u"Execute").Returns(u"Boolean");
        // Virtual here and overridden in TSaveDialog, so that a save dialog held in a TOpenDialog
        // variable still opens for saving.
        exec.SetAttributes(MethodAttr(maVirtual));
        exec.Eval(execute(false));
        // Builds the getter and the setter for one text field of the request. These fields are
        // already UnicodeString, so StrProp with its UTF-8 conversion does not fit them.
        auto request = [](UnicodeString TzodFileDialogRequest::*field) {
            return std::pair{[field](H& h) { return Variant(h.Request.*field); },
                             [field](H& h, const Variant& v) { h.Request.*field = VarToStr(v); }};
        };
        auto [getExt, setExtIgnored] = request(&TzodFileDialogRequest::DefaultExt);
        (void)setExtIgnored;
        // Writing DefaultExt, and Options and OptionsEx, have no effect.
        Property<H>(c, u"DefaultExt", u"String", getExt, [](H&, const Variant&) {});
        for (auto [name, field] : {std::pair{u"FileName", &TzodFileDialogRequest::FileName},
                                   {u"Filter", &TzodFileDialogRequest::Filter},
                                   {u"InitialDir", &TzodFileDialogRequest::InitialDir},
                                   {u"Title", &TzodFileDialogRequest::Title}}) {
            auto [get, set] = request(field);
            Property<H>(c, name, u"String", get, set);
        }
        Property<H>(c, u"FilterIndex", u"Integer", [](H& h) { return Variant(int64_t(h.Request.FilterIndex)); },
                    [](H& h, const Variant& v) { h.Request.FilterIndex = static_cast<int32_t>(v.ToInt64()); });
        Property<H>(c, u"Options", u"TOpenOptions", [](H&) { return Variant(int64_t(0)); }, [](H&, const Variant&) {});
        Property<H>(c, u"OptionsEx", u"TOpenOptionsEx", [](H&) { return Variant(int64_t(0)); }, [](H&, const Variant&) {});

        TzodClass& s = u.Classes.Add(u"TSaveDialog").Inherits(u"TOpenDialog");
        s.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
            // The same host type as for the open dialog, because the inherited property accessors
            // cast the host to it.
            if (!ext) ext = std::make_unique<H>().release();
        });
        TzodMethod& saveExec = s.Methods.Add(u"Execute").Returns(u"Boolean");
        saveExec.SetAttributes(MethodAttr(maOverride));
        saveExec.Eval(execute(true));
    }

    // TZipper: Create binds a new archive.
    {
        using H = TZipArchive;
        TzodClass& c = u.Classes.Add(u"TZipper");
        c.CleanUp(FreeHostOf(H::StaticClass()));
        c.Constructors.Add(u"Create").Eval([](TProgramInfo&, TObject*& ext) {
            if (!ext) ext = std::make_unique<H>().release();
        });
        BoolProp<H>(c, u"AutoSave", &H::AutoSave);
        BoolProp<H>(c, u"DOSMode", &H::DOSMode);
        BoolProp<H>(c, u"Logging", &H::Logging);
        StrProp<H>(c, u"BaseDirectory", &H::BaseDirectory);
        StrProp<H>(c, u"LogFile", &H::LogFile);
        StrProp<H>(c, u"Password", &H::Password);
        StrProp<H>(c, u"TempDirectory", &H::TempDirectory);
        StrProp<H>(c, u"FileName", &H::FileName);
        IntProp<H>(c, u"CompressionMethodToUse", &H::CompressionMethodToUse, u"TZipSupportedMethod");
        IntProp<H>(c, u"DeflationOption", &H::DeflationOption, u"TZipDeflationOption");
        IntProp<H>(c, u"SpanningThreshold", &H::SpanningThreshold);
        IntProp<H>(c, u"StoreOptions", &H::StoreOptions, u"TStoreOptions");
        // Run after each changing method. With AutoSave on, every change is written at once;
        // otherwise the script has to call Save. If the change itself throws, this is not reached
        // and nothing is saved.
        auto afterChange = [](H& h) {
            if (h.AutoSave) h.Save();
        };
        Proc<H>(c, u"AddFiles", [afterChange](H& h, TProgramInfo& i) {
            h.AddFiles(StrParam(i, 0));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String").Param(u"SearchAttr", u"Integer");
        Proc<H>(c, u"AddFilesEx", [afterChange](H& h, TProgramInfo& i) {
            // The second mask names what to leave out, the same argument that ZipProject uses to
            // keep the archive out of itself.
            h.AddFiles(StrParam(i, 0), StrParam(i, 1));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String").ConstParam(u"ExclusionMask", u"String").Param(u"SearchAttr", u"Integer");
        Proc<H>(c, u"DeleteAt", [afterChange](H& h, TProgramInfo& i) {
            // The index is the second script parameter, after the file mask, hence position 1.
            h.DeleteAt(i.GetParamAsInteger(1));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String").Param(u"Index", u"Integer");
        Proc<H>(c, u"DeleteFiles", [afterChange](H& h, TProgramInfo& i) {
            h.DeleteFiles(StrParam(i, 0));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String");
        // Items are never tagged here: the tagged operations have nothing to do.
        Proc<H>(c, u"DeleteTaggedItems", [](H&, TProgramInfo&) {});
        Proc<H>(c, u"FreshenFiles", [afterChange](H& h, TProgramInfo& i) {
            h.FreshenFiles(StrParam(i, 0));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String");
        Proc<H>(c, u"FreshenFilesEx", [afterChange](H& h, TProgramInfo& i) {
            h.FreshenFiles(StrParam(i, 0), StrParam(i, 1));
            afterChange(h);
        }).ConstParam(u"FileMask", u"String").ConstParam(u"ExclusionMask", u"String");
        Proc<H>(c, u"FreshenTaggedItems", [](H&, TProgramInfo&) {});
        Proc<H>(c, u"Save", [](H& h, TProgramInfo&) { h.Save(); });
    }
}

// ---------------------------------------------------------------------------
// "Orvel" and "Cordova"

void TzodBuildScriptLib::DeclareOrvel() {
    TzodUnit& u = *FOrvel;
    u.Functions.Add(u"WriteCompilerOutputToFile").Param(u"FileName", u"String").Eval([this](TProgramInfo& info) {
        // Without a callback no file is written, not even an empty one.
        if (!OnGetCompilerOutput) return;
        std::vector<std::string> lines;
        OnGetCompilerOutput(this, lines);
        std::string text;
        // The last line is ended with CR LF too, so two messages give two complete lines, and no
        // messages give an empty text.
        for (const std::string& line : lines) text += line + "\r\n";
        SaveTextFile(StrParam(info, 0), text);
    });
    u.Functions.Add(u"ZipProject").Param(u"OutputFileName", u"String").Eval([this](TProgramInfo& info) {
        ZipProject(StrParam(info, 0));
    });
    u.Functions.Add(u"GetProjectPath").Returns(u"String").Eval([this](TProgramInfo& info) {
        // Answers an empty string when no callback is set, so a script can test for it without
        // having to handle an exception.
        info.SetResultAsString(U16(OnGetProjectPath ? OnGetProjectPath(this) : std::string()));
    });
}

void TzodBuildScriptLib::DeclareCordova() {
    TzodClass& c = FCordova->Classes.Add(u"TCordova");
    c.Constructors.Add(u"Create").Param(u"Path", u"String").Param(u"ID", u"String", Variant(u""))
        .Param(u"Name", u"String", Variant(u"")).Eval([](TProgramInfo&, TObject*&) {});
    // One empty body shared by the methods of the class: scripts that call them compile and run on
    // without any effect. No host object is made either, so the class needs no clean-up handler.
    auto nothing = [](TProgramInfo&, TObject*) {};
    c.Methods.Add(u"AddPlatform").Param(u"Platform", u"String").Eval(nothing);
    c.Methods.Add(u"RemovePlatform").Param(u"Platform", u"String").Eval(nothing);
    for (const char16_t* name : {u"Prepare", u"Build", u"Compile", u"Run", u"Emulate"})
        c.Methods.Add(name).Param(u"Platform", u"String", Variant(u"")).Eval(nothing);
    c.Methods.Add(u"Serve").Param(u"Platform", u"String").Eval(nothing);
}

} // namespace orvel
