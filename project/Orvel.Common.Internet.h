// The FTP client, SMTP client and mail message that build scripts use, over
// libcurl. Both clients use TLS whenever the server offers it (explicit FTPS,
// STARTTLS) unless told otherwise, verify the server's certificate, and
// close their connection after a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zodBase.h"

namespace orvel {

class EInternetError : public zod::Exception {
    ZOD_CLASS(EInternetError, zod::Exception)
public:
    using Exception::Exception;
};

// Ordinals of the script enumeration TUseTls.
enum TUseTls : int32_t { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };

struct TFtpProxySettings {
    int64_t ProxyType = 0; // TFtpProxyType; only fpcmNone and a plain proxy host are used
    std::string Host, Username, Password;
    int64_t Port = 0;
};

class TFtpClient : public zod::TObject {
    ZOD_CLASS(TFtpClient, zod::TObject)
public:
    TFtpClient();
    ~TFtpClient() override;
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Settings.
    std::string Host;
    int64_t Port = 21;
    std::string Username, Password, Account;
    bool Passive = true;
    int64_t UseTLS = utUseExplicitTLS;
    int64_t TransferType = 1;  // ftASCII, ftBinary
    int64_t ConnectionTimeOut = 30000; // ms; 0 is the library's default
    int64_t ReadTimeout = 60000;       // ms a server may take to answer
    int64_t TransferTimeout = 0, ListenTimeout = 10000;
    std::string BoundIP;
    int64_t BoundPort = 0, BoundPortMin = 0, BoundPortMax = 0;
    int64_t IPVersion = 0, ReuseSocket = 0, DataPortProtection = 0, AUTHCmd = 0;
    int64_t DataPort = 0, DataPortMin = 0, DataPortMax = 0;
    bool UseNagle = true, AutoIssueFEAT = true, UseCCC = false, PassiveUseControlHost = false;
    bool UseExtensionDataPort = false, UseMLIS = true, TryNATFastTrack = false, UseHOST = false;
    std::string ExternalIP, ServerHOST;
    TFtpProxySettings ProxySettings;

    // State.
    bool Connected() const noexcept { return FCurl != nullptr; }
    const std::string& Capabilities() const noexcept { return FCapabilities; }
    bool SupportsTLS() const;
    bool CanResume() const;

    // Logs in (the connection stays open for the operations below).
    void Connect();
    void Login() { if (!Connected()) Connect(); }
    // Closes the connection; nothing when not connected.
    void Disconnect() noexcept;
    void Abort() noexcept { Disconnect(); }
    void Noop();
    // Relative names are taken from the current remote folder.
    void ChangeDir(const std::string& dirName);
    void ChangeDirUp();
    std::string RetrieveCurrentDir() const { return FDir; }
    // Empty destination: the local file's name without its folder.
    void Put(const std::string& sourceFileName, const std::string& destFileName = {}, bool append = false,
             int64_t startPos = -1);
    void Get(const std::string& sourceFileName, const std::string& destFileName, bool canOverwrite = false,
             bool resume = false);
    void Delete(const std::string& fileName);
    void MakeDir(const std::string& dirName);
    void RemoveDir(const std::string& dirName);
    void Rename(const std::string& sourceFileName, const std::string& destFileName);
    int64_t Size(const std::string& fileName);
    // CRC-32 of the remote bytes from startPoint to endPoint (0: the end).
    uint32_t CRC(const std::string& fileName, int64_t startPoint = 0, int64_t endPoint = 0);

private:
    void* Handle(); // connects first when needed
    void Prepare(const std::string& path);
    // Runs the prepared transfer; a failure closes the connection and raises.
    void Perform(const char* what);
    std::string Url(const std::string& path) const;
    std::string Resolve(const std::string& path) const;
    void Command(const std::vector<std::string>& commands, const char* what);

    void* FCurl = nullptr;
    std::string FDir = "/";
    std::string FCapabilities;
    std::string FError;
};

class TMailMessage : public zod::TObject {
    ZOD_CLASS(TMailMessage, zod::TObject)
public:
    std::string From;
    std::vector<std::string> Recipients; // bare addresses or "Name <address>"
    std::string Subject, Body;           // Body: lines separated by line breaks
    std::vector<std::string> Attachments; // files
    std::vector<std::string> ExtraHeaders;
    std::string CharSet = "utf-8", ContentType = "text/plain", ContentTransferEncoding, ContentDisposition;
    std::string AttachmentEncoding = "MIME", Organization, References, InReplyTo, MsgId, UID;
    std::string AttachmentTempDirectory, MailAgent;
    bool NoEncode = false, NoDecode = false, UseNowForDate = true, ConvertPreamble = true, IsEncoded = false;
    int64_t Encoding = 0; // TMessageEncoding
    int64_t Flags = 0;

    // Comma-separated addresses.
    void SetRecipients(const std::string& text);
    // The message as sent: headers, a blank line and the body (multipart
    // when there are attachments), lines ended by CR LF.
    std::string Compose(bool headersOnly = false) const;
    std::string GenerateHeader() const { return Compose(true); }
    // Reads what Compose wrote (headers and a plain body).
    void Parse(const std::string& text, bool headersOnly);
    void Clear();
    bool IsMsgSinglePartMime() const { return Attachments.empty(); }
};

// The address part of "Name <address>" (the text itself when it has none).
std::string MailAddressOf(const std::string& text);

class TSmtpClient : public zod::TObject {
    ZOD_CLASS(TSmtpClient, zod::TObject)
public:
    std::string Host;
    int64_t Port = 25;
    std::string Username, Password;
    int64_t UseTLS = utUseExplicitTLS;
    bool ValidateAuthLoginCapability = true, UseEhlo = true, PipeLine = false;
    int64_t AuthType = 1; // satNone, satDefault, satSASL
    std::string MailAgent, HeloName, VerpDelims;
    int64_t ConnectTimeout = 30000;

    bool Connected() const noexcept { return FConnected; }
    bool DidAuthenticate() const noexcept { return FDidAuthenticate; }
    // Checks that the server answers (and takes the login when one is set).
    void Connect();
    void Disconnect() noexcept { FConnected = false; }
    bool Authenticate();
    std::string Verify(const std::string& userName);
    void Send(const TMailMessage& message);

private:
    void* Open(); // a configured handle; the caller cleans it up
    bool FConnected = false;
    bool FDidAuthenticate = false;
};

} // namespace orvel
