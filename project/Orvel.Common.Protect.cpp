/*
 * Seals short texts with AES-256-GCM and makes keyed digests, both resting on one random 32-byte
 * key kept in a file in the user's configuration folder. ProtectText and UnprotectText don't use
 * that key directly: sealingKey first mixes it with the machine's id through HMAC-SHA256.
 * UserDigest uses the user's key as it is, so its result doesn't depend on the machine. The key
 * file is created by sealing or digesting, not by opening. Failures while sealing or digesting
 * raise EProtectError, whereas opening reports them by returning false.
 */
#include "Orvel.Common.Protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.XML.h"

namespace orvel {

namespace {

constexpr std::size_t cKeySize = 32;
constexpr std::size_t cIvSize = 12;
constexpr std::size_t cTagSize = 16;
constexpr const char* cKeyFileName = "user.key";

using TKey = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string& what) { throw EProtectError("Cannot protect the secret: " + what); }

// A missing file and one shorter than 32 bytes both give false. On a short read the key has
// already been overwritten, so callers may use it only after true.
bool readExactly(const std::string& path, TKey& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    key.assign(cKeySize, 0);
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    return n == static_cast<ssize_t>(cKeySize);
}

// The user's key; created when create is set and there is none. Another
// process may create it at the same moment: the key is linked into place,
// so exactly one wins and both use it.
bool userKey(bool create, TKey& key) {
    std::string folder = TGlobalFiles::GetUserConfigFolder();
    std::string path = folder + cKeyFileName;
    if (readExactly(path, key)) return true;
    if (!create) return false;

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) fail("the folder " + folder + " cannot be created (" + ec.message() + ")");
    ::chmod(folder.c_str(), 0700);

    TKey fresh(cKeySize);
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) fail("no random numbers");
    // The key is written to a temporary name of this process first, so the final path never names
    // a half-written key. O_EXCL refuses to reuse a file that already has that name.
    std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(temp + ": " + std::generic_category().message(errno));
    // The bytes must be on disk before the link makes them visible under the final name. A key
    // lost after it has sealed something would make that text impossible to open.
    bool ok = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // errno is saved at once because the unlink that follows may overwrite it. link, unlike
    // rename, fails with EEXIST instead of replacing a key that is already there.
    int linkErr = ok && ::link(temp.c_str(), path.c_str()) != 0 ? errno : 0;
    ::unlink(temp.c_str());
    if (!ok) fail(path + ": cannot be written");
    if (linkErr && linkErr != EEXIST) fail(path + ": " + std::generic_category().message(linkErr));
    // The file is read back instead of returning fresh: after EEXIST it holds the key of the
    // process that won, and fresh is worthless.
    if (!readExactly(path, key)) fail(path + ": cannot be read back");
    return true;
}

// Takes the first line of the first file that has a non-empty one, without its line end; the
// result is empty when neither has.
std::string machineId() {
    for (const char* name : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream f(name);
        std::string id;
        if (std::getline(f, id) && !id.empty()) return id;
    }
    return {};
}

// The sealing key: the user's key bound to this machine.
bool sealingKey(bool create, TKey& key) {
    TKey user;
    if (!userKey(create, user)) return false;
    // The zero byte ends the fixed label, so label and id can't run into each other. Changing
    // either part changes the key, and texts sealed before no longer open.
    std::string info = std::string("Orvel protected text") + '\0' + machineId();
    // HMAC needs room for the largest digest; the buffer is then cut to the length really written,
    // which is 32 for SHA-256 and fits AES-256.
    key.assign(EVP_MAX_MD_SIZE, 0);
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), user.data(), static_cast<int>(user.size()),
              reinterpret_cast<const unsigned char*>(info.data()), info.size(), key.data(), &len))
        return false;
    key.resize(len);
    return len == cKeySize;
}

struct TCipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

const auto* aad() { return reinterpret_cast<const unsigned char*>(cProtectedPrefix.data()); }

} // namespace

// substr stops at the end of a shorter text, so even an empty one is simply compared and found
// different.
bool IsProtectedText(std::string_view text) { return text.substr(0, cProtectedPrefix.size()) == cProtectedPrefix; }

std::string ProtectText(std::string_view plain) {
    TKey key;
    if (!sealingKey(true, key)) fail("no key");
    // The layout is nonce, ciphertext, tag. GCM doesn't pad, so 10 bytes of plain text give 12 +
    // 10 + 16 = 38 bytes before Base64.
    std::vector<uint8_t> out(cIvSize + plain.size() + cTagSize);
    // The nonce is drawn anew for each call, since GCM must not repeat one under the same key. It
    // isn't secret and travels in front of the ciphertext.
    if (RAND_bytes(out.data(), static_cast<int>(cIvSize)) != 1) fail("no random numbers");
    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0, total = 0;
    // The call with a null output feeds the prefix in as associated data: it is authenticated but
    // not encrypted, so UnprotectText must supply the same bytes.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad(), static_cast<int>(cProtectedPrefix.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out.data() + cIvSize, &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + cIvSize + total, &len) == 1;
    total += len;
    // The tag exists only after EncryptFinal, so this call can't move up.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(cTagSize),
                                   out.data() + cIvSize + total) == 1;
    if (!ok) fail("the cipher failed");
    return std::string(cProtectedPrefix) + Base64Encode(out);
}

bool UnprotectText(std::string_view text, std::string& plain) {
    if (!IsProtectedText(text)) return false;
    std::vector<uint8_t> sealed;
    // 28 bytes is the sealed form of an empty text. Anything shorter would make the unsigned
    // subtraction for bodySize wrap round.
    if (!Base64Decode(text.substr(cProtectedPrefix.size()), sealed) || sealed.size() < cIvSize + cTagSize)
        return false;
    TKey key;
    // No key is created here, because a new one couldn't open a text sealed earlier.
    if (!sealingKey(false, key)) return false;
    std::size_t bodySize = sealed.size() - cIvSize - cTagSize;
    std::string out(bodySize, '\0');
    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad(), static_cast<int>(cProtectedPrefix.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                sealed.data() + cIvSize, static_cast<int>(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(cTagSize),
                                  sealed.data() + cIvSize + bodySize) == 1;
    int finalLen = 0;
    // DecryptFinal compares the tag, and until it succeeds the bytes in out are unverified. That
    // is why plain is assigned only afterwards and stays untouched on failure.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &finalLen) == 1;
    if (!ok) return false;
    plain = std::move(out);
    return true;
}

std::string UserDigest(std::string_view purpose, std::string_view text) {
    TKey user;
    if (!userKey(true, user)) fail("no key");
    // The zero byte marks where purpose ends; without it "ab" with "c" and "a" with "bc" would
    // give the same digest.
    std::string message = std::string(purpose) + '\0' + std::string(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), user.data(), static_cast<int>(user.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &len))
        fail("the digest failed");
    static const char* const cHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0x3f becomes "3f", and the 32 bytes become 64 characters.
        hex += cHex[digest[i] >> 4];
        hex += cHex[digest[i] & 15];
    }
    return hex;
}

} // namespace orvel
