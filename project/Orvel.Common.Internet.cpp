/*
 * Transfers files over FTP and composes, parses and sends mail, both through libcurl's easy
 * interface. The FTP client keeps one curl handle between calls: an operation obtains it with
 * Handle, resets and fills it with Prepare, adds its own options and runs it with Perform, which
 * drops the handle on failure so that the next operation connects again. SMTP operations instead
 * open a handle each and release it when they end. Compose turns a message into text, which
 * ReadText then feeds to curl piece by piece while sending.
 */
#include "Orvel.Common.Internet.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

// curl's global setup must happen before handles are used and must not race between threads;
// call_once gives both, however many clients are created.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_usessl SslLevel(int64_t useTls) {
    switch (useTls) {
    case utNoTLSSupport: return CURLUSESSL_NONE;
    case utUseImplicitTLS:
    case utUseRequireTLS: return CURLUSESSL_ALL;
    // Values not listed try TLS but carry on unencrypted when the server does not offer it, unlike
    // CURLUSESSL_ALL, which fails the transfer.
    default: return CURLUSESSL_TRY;
    }
}

// curl takes any other count than the one offered as a write error, so the full size is reported.
// Without a callback curl would print the data to standard output.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

size_t Collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

size_t WriteFile(char* data, size_t size, size_t n, void* user) {
    // fwrite counts items, so the product gives bytes. A full disk makes the count short, and curl
    // then aborts the transfer.
    return std::fwrite(data, size, n, static_cast<std::FILE*>(user)) * size;
}

size_t ReadFile(char* data, size_t size, size_t n, void* user) {
    // A result of 0 at the end of the file tells curl that the upload is complete.
    return std::fread(data, size, n, static_cast<std::FILE*>(user)) * size;
}

struct TCrc {
    // Called with a null buffer, zlib's crc32 returns the starting value for a running checksum.
    uLong Value = crc32(0, nullptr, 0);
};

size_t CrcWrite(char* data, size_t size, size_t n, void* user) {
    auto* crc = static_cast<TCrc*>(user);
    // Each block continues from the previous value, so the result does not depend on how curl
    // splits the data.
    crc->Value = crc32(crc->Value, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size * n));
    return size * n;
}

// Owns a curl string list. curl keeps only the pointer to such a list and does not copy it, so the
// object must live until the transfer has run.
class TCurlList {
public:
    TCurlList() = default;
    TCurlList(const TCurlList&) = delete;
    TCurlList& operator=(const TCurlList&) = delete;
    ~TCurlList() { curl_slist_free_all(FList); }
    void Add(const std::string& s) {
        // On failure the append returns null and leaves the existing list intact; FList is
        // replaced only after the test, so the destructor can still free it.
        curl_slist* l = curl_slist_append(FList, s.c_str());
        if (!l) throw EInternetError("Out of memory");
        FList = l;
    }
    curl_slist* get() const noexcept { return FList; }

private:
    curl_slist* FList = nullptr;
};

// Closes the file on every way out, exceptions included. A failed open leaves a null pointer,
// which callers must test through get before use.
class TFile {
public:
    TFile(const std::string& name, const char* mode) : FFile(std::fopen(name.c_str(), mode)) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() { if (FFile) std::fclose(FFile); }
    std::FILE* get() const noexcept { return FFile; }
    // Reports a failed flush, which would else pass as a complete file.
    bool Close() {
        // The member is cleared before closing so that the destructor does not close the same file
        // again; a second Close answers false.
        std::FILE* f = FFile;
        FFile = nullptr;
        return f && std::fclose(f) == 0;
    }

private:
    std::FILE* FFile;
};

// No line break may reach a header.
std::string HeaderText(std::string s) {
    // Each break becomes one space, so the text keeps its length and stays on a single line.
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Encodes in lines of 76 characters, each ended by CR LF, as mail bodies need. Three bytes give
// four digits, and a shorter rest is padded: "Ma" (4D 61) yields the values 19, 22 and 4, hence
// "TWE=".
std::string Base64(const std::string& data) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0, line = 0;
    auto put = [&](char c) {
        out += c;
        if (++line == 76) {
            out += "\r\n";
            line = 0;
        }
    };
    // Only whole groups of three are taken here; i stops at the one or two bytes left over, if
    // any.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
        for (int s = 18; s >= 0; s -= 6) put(digits[(v >> s) & 63]);
    }
    if (i < data.size()) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16;
        if (i + 1 < data.size()) v |= uint32_t(uint8_t(data[i + 1])) << 8;
        put(digits[(v >> 18) & 63]);
        put(digits[(v >> 12) & 63]);
        put(i + 1 < data.size() ? digits[(v >> 6) & 63] : '=');
        put('=');
    }
    // A full last line has already received its break in put, so only a partial one needs it.
    // Empty input gives an empty result.
    if (line) out += "\r\n";
    return out;
}

// Non-ASCII header text as an encoded word.
std::string EncodeHeader(const std::string& s, const std::string& charset) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 128;
    if (ascii) return s;
    // Base64 breaks its lines, but an encoded word must not contain any, so they are taken out
    // again. With the charset utf-8, "é" (C3 A9) becomes "=?utf-8?B?w6k=?=".
    std::string b = Base64(s);
    std::erase(b, '\r');
    std::erase(b, '\n');
    return "=?" + charset + "?B?" + b + "?=";
}

std::string Rfc2822Date() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The time is taken in UTC, which is what makes the fixed "+0000" in the format correct.
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Brings CR, LF and CR LF to CR LF, the line end mail requires: "a\rb\nc" becomes
// "a\r\nb\r\nc\r\n".
std::string CrLfLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // The LF of a pair is stepped over, or it would count as a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // Text that is not empty always ends in a line break, so a boundary written after it starts on
    // its own line.
    if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)) out += "\r\n";
    return out;
}

std::string Trim(const std::string& s) {
    // Both searches fail together on blank text, so testing b is enough. Only spaces and tabs are
    // removed.
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// FTP

TFtpClient::TFtpClient() { GlobalInit(); }

TFtpClient::~TFtpClient() { Disconnect(); }

// Looks in the text gathered by Connect, so it answers false before the first connect and when
// AutoIssueFEAT is off.
bool TFtpClient::SupportsTLS() const { return FCapabilities.find("AUTH TLS") != std::string::npos; }
bool TFtpClient::CanResume() const { return FCapabilities.find("REST STREAM") != std::string::npos; }

// Works on the text alone, without asking the server. With FDir "/a/b", "../c" gives "/a/c" and
// "/x" stays "/x"; an empty path means the current folder.
std::string TFtpClient::Resolve(const std::string& path) const {
    std::filesystem::path p = path.empty() ? std::filesystem::path(FDir) : std::filesystem::path(path);
    if (!p.is_absolute()) p = std::filesystem::path(FDir) / p;
    std::string r = p.lexically_normal().generic_string();
    if (r.empty()) r = "/";
    return r;
}

std::string TFtpClient::Url(const std::string& path) const {
    std::string url = UseTLS == utUseImplicitTLS ? "ftps://" : "ftp://";
    // An IPv6 address contains colons and needs brackets, or the port after it could not be told
    // apart.
    url += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    url += ":" + std::to_string(Port);
    // Each segment is escaped; the leading "/%2F" makes the path absolute.
    url += "/%2F";
    // Only the text between slashes is escaped, so slashes remain separators: "/docs/a b.txt" is
    // appended as "docs/a%20b.txt". The leading slash is cut off because "%2F" already stands for
    // it.
    std::string segment;
    std::string rel = path.size() > 1 ? path.substr(1) : std::string();
    auto flush = [&] {
        if (segment.empty()) return;
        char* esc = curl_easy_escape(static_cast<CURL*>(FCurl), segment.c_str(), static_cast<int>(segment.size()));
        url += esc ? esc : "";
        curl_free(esc);
        segment.clear();
    };
    for (char c : rel) {
        if (c == '/') {
            flush();
            url += '/';
        } else {
            segment += c;
        }
    }
    flush();
    return url;
}

// Connect either sets FCurl or throws, so the returned handle is not null.
void* TFtpClient::Handle() {
    if (!FCurl) Connect();
    return FCurl;
}

// Sets everything a request needs from the client's settings. It requires a handle in FCurl, and
// options special to an operation must be set after it, because the reset would wipe them.
void TFtpClient::Prepare(const std::string& path) {
    CURL* c = static_cast<CURL*>(FCurl);
    // The reset clears options such as an earlier upload, range or command list but keeps the open
    // connection, so the session is reused.
    curl_easy_reset(c);
    // curl copies string options, so the temporary from Url may end with this statement.
    curl_easy_setopt(c, CURLOPT_URL, Url(path).c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, Username.empty() ? "anonymous" : Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    if (!Account.empty()) curl_easy_setopt(c, CURLOPT_FTP_ACCOUNT, Account.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(SslLevel(UseTLS)));
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, UseExtensionDataPort || IPVersion == 1 ? 1L : 1L);
    // Active mode: the server connects back to the given address, and "-" makes curl use the
    // address of the control connection.
    if (!Passive) curl_easy_setopt(c, CURLOPT_FTPPORT, ExternalIP.empty() ? "-" : ExternalIP.c_str());
    // With the option on, curl ignores the address in the server's PASV answer and uses the
    // control connection's host for data.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, PassiveUseControlHost ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, TransferType == 0 ? 1L : 0L);
    if (ConnectionTimeOut > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeOut));
    if (ReadTimeout > 0)
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((ReadTimeout + 999) / 1000));
    if (TransferTimeout > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(TransferTimeout));
    if (!BoundIP.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, BoundIP.c_str());
    if (BoundPort > 0) curl_easy_setopt(c, CURLOPT_LOCALPORT, static_cast<long>(BoundPort));
    if (IPVersion == 1) curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V6));
    if (UseCCC) curl_easy_setopt(c, CURLOPT_FTP_SSL_CCC, static_cast<long>(CURLFTPSSL_CCC_PASSIVE));
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, UseNagle ? 0L : 1L);
    if (ProxySettings.ProxyType != 0 && !ProxySettings.Host.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, ProxySettings.Host.c_str());
        if (ProxySettings.Port > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(ProxySettings.Port));
        if (!ProxySettings.Username.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxySettings.Username.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxySettings.Password.c_str());
        }
    }
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The default for requests whose data is not wanted; downloads and checksums put their own
    // function in its place.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    // curl writes its message straight into this string, so it needs the full CURL_ERROR_SIZE and
    // must not be resized before the request has run.
    FError.assign(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, FError.data());
}

// Runs the prepared request and turns a failure into an exception, with what naming the operation
// in the message.
void TFtpClient::Perform(const char* what) {
    CURLcode rc = curl_easy_perform(static_cast<CURL*>(FCurl));
    if (rc == CURLE_OK) return;
    std::string detail = FError.c_str();
    // Not every failure fills the buffer; the general text for the code then takes its place.
    if (detail.empty()) detail = curl_easy_strerror(rc);
    // A connection in an unknown state is not used again: with FCurl null, the next Handle
    // connects afresh.
    Disconnect();
    throw EInternetError(std::string("FTP ") + what + " failed: " + detail);
}

// Opens a new session, dropping any present one, and proves host and login with a request that
// transfers nothing. The current folder starts again at the root and the capabilities are
// collected anew.
void TFtpClient::Connect() {
    if (Host.empty()) throw EInternetError("FTP connect failed: no host");
    Disconnect();
    FCurl = curl_easy_init();
    if (!FCurl) throw EInternetError("FTP connect failed: out of memory");
    FDir = "/";
    FCapabilities.clear();
    Prepare(FDir);
    CURL* c = static_cast<CURL*>(FCurl);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    Perform("connect");
    if (AutoIssueFEAT) {
        // Answers to FEAT arrive as response lines; a server without it
        // simply reports nothing.
        std::string lines;
        // Prepared a second time so that the command list and header callback are added to a clean
        // set of options.
        Prepare(FDir);
        TCurlList quote;
        // The leading "*" tells curl to continue when the server rejects the command.
        quote.Add("*FEAT");
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(c, CURLOPT_QUOTE, quote.get());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Collect);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &lines);
        // Called directly and not through Perform, so a failure here leaves the client connected,
        // just without capabilities.
        if (curl_easy_perform(c) == CURLE_OK) {
            std::istringstream in(lines);
            bool inFeat = false;
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The header callback also receives other answers; only lines between "211-" and
                // the closing "211 " count. A line " REST STREAM" is stored as "REST STREAM" plus
                // CR LF, where CanResume finds it.
                if (line.rfind("211-", 0) == 0) {
                    inFeat = true;
                    continue;
                }
                if (line.rfind("211 ", 0) == 0) inFeat = false;
                else if (inFeat) FCapabilities += Trim(line) + "\r\n";
            }
        }
    }
}

void TFtpClient::Disconnect() noexcept {
    // Calling this without a handle does nothing, so Connect, Perform and the destructor need no
    // test of their own.
    if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
    FCurl = nullptr;
}

void TFtpClient::Noop() { Command({"NOOP"}, "NOOP"); }

// Sends raw commands in the given order, before a request that transfers no data. A refused
// command makes Perform throw, unless it starts with curl's "*".
void TFtpClient::Command(const std::vector<std::string>& commands, const char* what) {
    Handle();
    // A folder URL: curl then asks nothing about a file after the commands.
    Prepare(FDir == "/" ? FDir : FDir + "/");
    TCurlList quote;
    for (const std::string& cmd : commands) quote.Add(cmd);
    CURL* c = static_cast<CURL*>(FCurl);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_QUOTE, quote.get());
    Perform(what);
}

void TFtpClient::ChangeDir(const std::string& dirName) {
    // Resolved before Handle, since a fresh connect resets FDir to the root; a relative name thus
    // counts from the folder known before the call.
    std::string dir = Resolve(dirName);
    Handle();
    Prepare(dir == "/" ? dir : dir + "/");
    curl_easy_setopt(static_cast<CURL*>(FCurl), CURLOPT_NOBODY, 1L);
    Perform(("change to folder \"" + dir + "\"").c_str());
    // Recorded only after the server has accepted the folder, because Perform throws otherwise.
    FDir = dir;
}

void TFtpClient::ChangeDirUp() { ChangeDir(".."); }

void TFtpClient::Put(const std::string& sourceFileName, const std::string& destFileName, bool append, int64_t startPos) {
    // The local file is opened before the server is contacted, so a wrong name fails without a
    // connection.
    TFile file(sourceFileName, "rb");
    if (!file.get()) throw EInternetError("FTP upload failed: cannot open \"" + sourceFileName + "\"");
    std::string remote = destFileName.empty() ? ExtractFileNameEx(sourceFileName) : destFileName;
    Handle();
    Prepare(Resolve(remote));
    CURL* c = static_cast<CURL*>(FCurl);
    if (startPos > 0) {
        std::fseek(file.get(), static_cast<long>(startPos), SEEK_SET);
        curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(startPos));
    }
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Appending adds to the remote file where a plain upload replaces it.
    curl_easy_setopt(c, CURLOPT_APPEND, append ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(c, CURLOPT_READDATA, file.get());
    Perform(("upload of \"" + sourceFileName + "\"").c_str());
}

void TFtpClient::Get(const std::string& sourceFileName, const std::string& destFileName, bool canOverwrite,
                     bool resume) {
    // A resumed download has to find an existing file, so resume lifts the check just as
    // canOverwrite does.
    if (!canOverwrite && !resume && std::filesystem::exists(destFileName))
        throw EInternetError("FTP download failed: \"" + destFileName + "\" exists");
    // Received into a file beside the target, moved into place when complete.
    std::string temp = resume ? destFileName : destFileName + ".part";
    // A resume continues at the size of the local file: with 1000 bytes present, the transfer
    // starts at offset 1000. If the size cannot be read, as for a missing file, it starts at 0.
    int64_t from = 0;
    if (resume) {
        std::error_code ec;
        auto size = std::filesystem::file_size(destFileName, ec);
        if (!ec) from = static_cast<int64_t>(size);
    }
    {
        // Append mode puts the new data behind the bytes already present. The block around this
        // file ends before the rename, so the file is closed by then.
        TFile file(temp, resume ? "ab" : "wb");
        if (!file.get()) throw EInternetError("FTP download failed: cannot create \"" + temp + "\"");
        Handle();
        Prepare(Resolve(sourceFileName));
        CURL* c = static_cast<CURL*>(FCurl);
        if (from > 0) curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, file.get());
        try {
            Perform(("download of \"" + sourceFileName + "\"").c_str());
        } catch (...) {
            // Closed before it is removed. A resumed file is kept with what has arrived, so a
            // later call can continue from there.
            file.Close();
            if (!resume) std::remove(temp.c_str());
            throw;
        }
        if (!file.Close()) throw EInternetError("FTP download failed: cannot write \"" + temp + "\"");
    }
    // Reached only after a complete transfer and a successful close, so a failed download leaves
    // an earlier target as it was.
    if (!resume) std::filesystem::rename(temp, destFileName);
}

// A line break would end the command early and start another, so names go through HeaderText here
// and in the commands below.
void TFtpClient::Delete(const std::string& fileName) { Command({"DELE " + HeaderText(Resolve(fileName))}, "delete"); }
void TFtpClient::MakeDir(const std::string& dirName) { Command({"MKD " + HeaderText(Resolve(dirName))}, "make folder"); }
void TFtpClient::RemoveDir(const std::string& dirName) { Command({"RMD " + HeaderText(Resolve(dirName))}, "remove folder"); }

void TFtpClient::Rename(const std::string& sourceFileName, const std::string& destFileName) {
    // The server expects the new name directly after the old one, so both go in one list of
    // commands.
    Command({"RNFR " + HeaderText(Resolve(sourceFileName)), "RNTO " + HeaderText(Resolve(destFileName))}, "rename");
}

int64_t TFtpClient::Size(const std::string& fileName) {
    Handle();
    Prepare(Resolve(fileName));
    CURL* c = static_cast<CURL*>(FCurl);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    Perform(("size of \"" + fileName + "\"").c_str());
    // Stays -1 when curl does not know the length.
    curl_off_t size = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return static_cast<int64_t>(size);
}

// Downloads the content and computes the CRC-32 locally, keeping only the running value and no
// data.
uint32_t TFtpClient::CRC(const std::string& fileName, int64_t startPoint, int64_t endPoint) {
    Handle();
    Prepare(Resolve(fileName));
    CURL* c = static_cast<CURL*>(FCurl);
    TCrc crc;
    std::string range;
    // Both ends are inclusive and an end of 0 means up to the end of the file: 0 and 499 give
    // "0-499", the first 500 bytes, and 100 and 0 give "100-". Both 0 set no range, so the whole
    // file counts.
    if (startPoint > 0 || endPoint > 0)
        range = std::to_string(startPoint) + "-" + (endPoint > 0 ? std::to_string(endPoint) : std::string());
    if (!range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CrcWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &crc);
    Perform(("checksum of \"" + fileName + "\"").c_str());
    return static_cast<uint32_t>(crc.Value);
}

// ---------------------------------------------------------------------------
// Mail

std::string MailAddressOf(const std::string& text) {
    // The last ">" is paired with the first "<", and text without such a pair is taken whole: "Ann
    // <a>" gives "a", and " a " also gives "a".
    size_t lt = text.find('<'), gt = text.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) return Trim(text.substr(lt + 1, gt - lt - 1));
    return Trim(text);
}

// Splits at commas and semicolons outside double quotes, so "\"Lee, Ann\" <a>; <b>" gives two
// recipients. The quotes are kept, and empty pieces are dropped.
void TMailMessage::SetRecipients(const std::string& text) {
    Recipients.clear();
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if ((c == ',' || c == ';') && !quoted) {
            if (!Trim(current).empty()) Recipients.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!Trim(current).empty()) Recipients.push_back(Trim(current));
}

void TMailMessage::Clear() {
    // Assigning a new object brings each field back to its declared default, which Parse depends
    // on to leave nothing of an earlier message.
    TMailMessage fresh;
    *this = fresh;
}

// Writes the header lines, then either a plain body or a multipart one when there are attachments.
// With headersOnly the text stops before the blank line that separates headers from the body.
std::string TMailMessage::Compose(bool headersOnly) const {
    std::string h;
    h += "From: " + HeaderText(From) + "\r\n";
    if (!Recipients.empty()) {
        h += "To: ";
        for (size_t i = 0; i < Recipients.size(); ++i) h += (i ? ", " : "") + HeaderText(Recipients[i]);
        h += "\r\n";
    }
    // Line breaks are replaced before encoding; afterwards they would be hidden inside the Base64
    // digits.
    h += "Subject: " + EncodeHeader(HeaderText(Subject), CharSet) + "\r\n";
    if (UseNowForDate) h += "Date: " + Rfc2822Date() + "\r\n";
    if (!MsgId.empty()) h += "Message-ID: " + HeaderText(MsgId) + "\r\n";
    if (!Organization.empty()) h += "Organization: " + HeaderText(Organization) + "\r\n";
    if (!References.empty()) h += "References: " + HeaderText(References) + "\r\n";
    if (!InReplyTo.empty()) h += "In-Reply-To: " + HeaderText(InReplyTo) + "\r\n";
    if (!MailAgent.empty()) h += "X-Mailer: " + HeaderText(MailAgent) + "\r\n";
    for (const std::string& extra : ExtraHeaders) h += HeaderText(extra) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    std::string type = HeaderText(ContentType.empty() ? "text/plain" : ContentType);
    std::string charset = HeaderText(CharSet.empty() ? "utf-8" : CharSet);
    if (Attachments.empty()) {
        h += "Content-Type: " + type + "; charset=" + charset + "\r\n";
        h += "Content-Transfer-Encoding: " + HeaderText(ContentTransferEncoding.empty() ? "8bit" : ContentTransferEncoding) + "\r\n";
        if (!ContentDisposition.empty()) h += "Content-Disposition: " + HeaderText(ContentDisposition) + "\r\n";
        if (headersOnly) return h;
        return h + "\r\n" + CrLfLines(Body);
    }
    std::random_device rd;
    // The boundary must not occur in any part. Two random numbers make a clash with the body
    // unlikely, and Base64 data cannot contain its "_".
    std::string boundary = "=_Trelvik_" + std::to_string(rd()) + "_" + std::to_string(rd());
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    if (headersOnly) return h;
    // Mail programs that understand MIME skip text before the first boundary; others show this
    // sentence.
    std::string b = "\r\nThis is a multi-part message in MIME format.\r\n";
    b += "--" + boundary + "\r\nContent-Type: " + type + "; charset=" + charset +
         "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + CrLfLines(Body);
    for (const std::string& file : Attachments) {
        std::ifstream in(file, std::ios::binary);
        // An attachment that cannot be read ends the whole composition, so no message goes out
        // without it.
        if (!in) throw EInternetError("Cannot read the attachment \"" + file + "\"");
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = HeaderText(ExtractFileNameEx(file));
        // The name is written between double quotes below, so a quote within it would end it too
        // early.
        std::erase(name, '"');
        b += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
             "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
             "\"\r\n\r\n" + Base64(data);
    }
    // The two closing hyphens mark the last boundary; without them the multipart body would be
    // unfinished.
    b += "--" + boundary + "--\r\n";
    return h + b;
}

// Reads header lines up to the first empty one and takes the rest as the body. Earlier contents
// are cleared first, and names are compared ignoring case.
void TMailMessage::Parse(const std::string& text, bool headersOnly) {
    Clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Only the first colon splits the line, so the subject "Re: plan" keeps its own.
        std::string name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
        if (SameText(name, "From")) From = value;
        else if (SameText(name, "To")) SetRecipients(value);
        else if (SameText(name, "Subject")) Subject = value;
        else if (SameText(name, "Message-ID")) MsgId = value;
        else if (SameText(name, "Organization")) Organization = value;
        else if (SameText(name, "References")) References = value;
        else if (SameText(name, "In-Reply-To")) InReplyTo = value;
        else if (SameText(name, "X-Mailer")) MailAgent = value;
        else if (SameText(name, "Content-Transfer-Encoding")) ContentTransferEncoding = value;
        else if (SameText(name, "Content-Disposition")) ContentDisposition = value;
        else if (SameText(name, "Content-Type")) {
            size_t semi = value.find(';');
            // Without a semicolon semi is npos and the whole value is the type. "text/html;
            // charset=utf-8" gives the type "text/html" and the charset "utf-8".
            ContentType = Trim(value.substr(0, semi));
            size_t cs = value.find("charset=");
            if (cs != std::string::npos) CharSet = Trim(value.substr(cs + 8));
        } else if (!SameText(name, "Date") && !SameText(name, "MIME-Version")) {
            // Unknown headers are kept as whole lines, which Compose writes out again. Date and
            // MIME-Version are left out because Compose produces its own.
            ExtraHeaders.push_back(line);
        }
    }
    if (headersOnly) return;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The body is held with bare LF line ends; CrLfLines restores CR LF when it is composed.
    std::erase(body, '\r');
    Body = body;
}


// Creates a handle with the settings shared by all SMTP operations. The caller owns it and must
// clean it up, which THandle does.
void* TSmtpClient::Open() {
    GlobalInit();
    if (Host.empty()) throw EInternetError("SMTP connect failed: no host");
    CURL* c = curl_easy_init();
    if (!c) throw EInternetError("SMTP connect failed: out of memory");
    std::string url = UseTLS == utUseImplicitTLS ? "smtps://" : "smtp://";
    url += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    url += ":" + std::to_string(Port);
    // For SMTP, curl takes the path of the URL as the name to introduce itself with; without one
    // it uses the local host name.
    if (!HeloName.empty()) url += "/" + HeloName;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(SslLevel(UseTLS)));
    if (AuthType != 0 && !Username.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    }
    if (ConnectTimeout > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout));
    // Limits a whole operation, including the sending of the data, to 300 seconds.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    return c;
}

namespace {

// Takes ownership of a handle from Open and cleans it up even when an operation throws.
class THandle {
public:
    explicit THandle(void* c) : FCurl(static_cast<CURL*>(c)) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { curl_easy_cleanup(FCurl); }
    CURL* get() const noexcept { return FCurl; }
    void Run(const char* what) {
        // Filled with zeros, so an untouched buffer reads as empty and the general text for the
        // error code is used.
        std::string error(CURL_ERROR_SIZE, '\0');
        curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, error.data());
        CURLcode rc = curl_easy_perform(FCurl);
        if (rc != CURLE_OK) {
            std::string detail = error.c_str();
            if (detail.empty()) detail = curl_easy_strerror(rc);
            throw EInternetError(std::string("SMTP ") + what + " failed: " + detail);
        }
    }

private:
    CURL* FCurl;
};

// The position within a text being sent. The text is not owned and must stay alive and unchanged
// until the transfer ends.
struct TReadState {
    const std::string* Text;
    size_t Pos = 0;
};

size_t ReadText(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<TReadState*>(user);
    // Hands out at most what curl's buffer holds. A text of 10000 bytes with a 4096-byte buffer
    // goes as 4096, 4096 and 1808; the next call gives 0, which ends the upload.
    size_t count = std::min(size * n, st->Text->size() - st->Pos);
    std::memcpy(data, st->Text->data() + st->Pos, count);
    st->Pos += count;
    return count;
}

} // namespace

void TSmtpClient::Connect() {
    THandle h(Open());
    // curl connects and logs in but transfers no mail. The handle is released on return, and
    // Verify and Send open their own.
    curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
    h.Run("connect");
    // Reached only when Run has not thrown, so a failed attempt leaves both flags as they were.
    FConnected = true;
    FDidAuthenticate = AuthType != 0 && !Username.empty();
}

bool TSmtpClient::Authenticate() {
    if (!FConnected) Connect();
    return FDidAuthenticate;
}

// A recipient without an upload makes curl ask the server about the name, and the server's answer
// is collected as the result.
std::string TSmtpClient::Verify(const std::string& userName) {
    THandle h(Open());
    std::string answer;
    TCurlList rcpt;
    rcpt.Add(HeaderText(userName));
    curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
    h.Run("verify");
    return Trim(answer);
}

void TSmtpClient::Send(const TMailMessage& message) {
    if (message.Recipients.empty()) throw EInternetError("SMTP send failed: no recipient");
    // The default mail agent goes into a copy, so the caller's message stays unchanged.
    TMailMessage copy = message;
    if (copy.MailAgent.empty()) copy.MailAgent = MailAgent;
    // Composed before a handle is opened, so an unreadable attachment fails without contacting the
    // server.
    std::string text = copy.Compose();
    THandle h(Open());
    // The envelope takes bare addresses in angle brackets; the display names appear only in the
    // composed headers.
    std::string from = "<" + HeaderText(MailAddressOf(message.From)) + ">";
    curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, from.c_str());
    TCurlList rcpt;
    for (const std::string& r : message.Recipients) rcpt.Add("<" + HeaderText(MailAddressOf(r)) + ">");
    curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt.get());
    // text and state are local and must outlive Run, during which curl reads from them through
    // ReadText.
    TReadState state{&text};
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, ReadText);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &state);
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    h.Run("send");
}

} // namespace orvel
