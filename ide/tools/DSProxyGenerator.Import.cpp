/*
 * Runs the built-in generator behind an on/off switch and turns its exceptions into a false
 * result, with a code and a message kept for a later question. The kept pair is one slot for the
 * whole process, under a mutex, so it should be asked for right after a failed call, before a call
 * on another thread replaces it.
 */
#include "DSProxyGenerator.Import.h"

#include <atomic>
#include <mutex>

#include "DSProxyGenerator.ErrorCodes.h"
#include "Orvel.Tools.DataSnapGenerator.h"

namespace orvel {

namespace {

std::atomic<bool> generatorAvailable{true};
std::mutex errorLock;
std::int32_t lastCode = 0;
std::string lastMessage;

void SetLastError(std::int32_t code, std::string message) {
    std::lock_guard<std::mutex> guard(errorLock);
    lastCode = code;
    lastMessage = std::move(message);
}

} // namespace

void SetDataSnapGeneratorAvailable(bool available) { generatorAvailable = available; }
bool DataSnapGeneratorAvailable() { return generatorAvailable; }

bool GenerateDataSnapProxy(const std::string& serviceUrl, const std::string& unitName, std::string& javaScript,
                           std::string& pascal) {
    javaScript.clear();
    pascal.clear();
    if (!generatorAvailable) return false;
    try {
        TDataSnapProxy proxy = TDataSnapGenerator().Generate(serviceUrl, unitName);
        javaScript = std::move(proxy.JavaScript);
        pascal = std::move(proxy.Pascal);
        SetLastError(0, {});
        return true;
    } catch (const EDataSnapGenerator& e) {
        SetLastError(e.Code, e.what());
    } catch (const std::exception& e) {
        // An exception of another type carries no code of its own, so it is filed as 1002 with its
        // own text.
        SetLastError(cDSErrorNoDescription, e.what());
    }
    return false;
}

void GetDataSnapProxyError(std::int32_t& code, std::string& message) {
    code = cDSErrorNotSupported;
    message = "Not supported";
    // Tested before the kept pair is read: a switched-off generator gives 50 even when an earlier
    // call left 1001.
    if (!generatorAvailable) return;
    std::lock_guard<std::mutex> guard(errorLock);
    code = lastCode;
    message = lastMessage;
}

} // namespace orvel
