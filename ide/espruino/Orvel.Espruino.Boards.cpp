/*
 * Finds attached boards, asks each USB one for its firmware over the shared port, and marks rows
 * whose version is behind a downloaded list. TBoardManager works as a small state machine: Scan
 * fills pending_ with row indexes, ProbeNext opens a port and sends the question, and Received or
 * TimerFired ends that probe through EndProbe, which moves on to the next. current_ is the row
 * being probed, or -1 when idle. TBoardListDownload fetches the list on its own thread and gives
 * the result to its queue; SetBoards then takes the boards, before or after a scan.
 */
#include "Orvel.Espruino.Boards.h"

#include <curl/curl.h>
#include <libserialport.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "zodJSON.h"

namespace orvel {

using zod::TzodJSONRef;
using zod::TzodJSONValue;
using zod::UnicodeString;

// ---------------------------------------------------------------------------
// Ports

std::vector<TSerialPortInfo> TSystemPortEnumerator::ListPorts() {
    std::vector<TSerialPortInfo> result;
    sp_port** ports = nullptr;
    // A failed listing gives an empty result, so the caller sees it as no devices present.
    if (sp_list_ports(&ports) != SP_OK) return result;
    for (sp_port** p = ports; p && *p; ++p) {
        TSerialPortInfo info;
        const char* name = sp_get_port_name(*p);
        const char* description = sp_get_port_description(*p);
        // libserialport returns null for a name or description it does not have, and a std::string
        // must not be built from null. The texts are copied here because sp_free_port_list frees
        // the originals.
        info.Device = name ? name : "";
        info.Description = description ? description : "";
        switch (sp_get_port_transport(*p)) {
        case SP_TRANSPORT_USB: sp_get_port_usb_vid_pid(*p, &info.VendorId, &info.ProductId); break;
        case SP_TRANSPORT_BLUETOOTH: info.Bluetooth = true; break;
        default: break;
        }
        result.push_back(std::move(info));
    }
    sp_free_port_list(ports);
    return result;
}

// Ports that are not USB keep the ids at -1, so they can't match.
bool IsEspruinoPort(const TSerialPortInfo& port) {
    return port.VendorId == cEspruinoVendorId && port.ProductId == cEspruinoProductId;
}

// Walks both names together, comparing digit runs as whole numbers and the rest byte by byte. For
// "ttyACM2" and "ttyACM10" the letters match, then the runs "2" and "10" differ in length, which
// gives -1.
int ComparePortNames(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // The runs stay text, so a number of any length compares without overflow. With
            // leading zeros gone the longer run is the larger number, and runs of equal length
            // order as text. One digit is kept so that "00" becomes "0".
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (int c = na.compare(nb)) return c < 0 ? -1 : 1;
            // Equal numbers may have runs of different length, as "07" and "7" do, so each index
            // jumps to the end of its own run. Names that differ only in such zeros compare as
            // equal.
            i = ei;
            j = ej;
            continue;
        }
        // The casts make bytes above 127 sort after ASCII whether char is signed or not.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name has run out: a name that is the beginning of the other sorts first.
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
}

namespace {

// Splits a version into its numbers: "2v19" gives 2 and 19, "2v20.5" gives 2, 20 and 5. A "v" may
// stand only after the first number, and at least two numbers are needed, so "2" and "2v19v3" give
// nothing.
std::optional<std::vector<long>> VersionParts(std::string_view text) {
    std::vector<long> parts;
    size_t i = 0;
    while (true) {
        size_t start = i;
        long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Checked before the multiplication, so value stays at or below 1000000009 and fits
            // even a 32-bit long.
            if (value > 100000000) return std::nullopt;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        // No digit where a number must start: this rejects empty text, a leading separator and a
        // trailing one such as "2v19.".
        if (i == start) return std::nullopt;
        parts.push_back(value);
        if (i == text.size()) break;
        char c = text[i];
        if (!(c == '.' || ((c == 'v' || c == 'V') && parts.size() == 1))) return std::nullopt;
        ++i;
    }
    if (parts.size() < 2) return std::nullopt;
    return parts;
}

} // namespace

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    auto pa = VersionParts(a), pb = VersionParts(b);
    if (!pa || !pb) return std::nullopt;
    size_t n = std::max(pa->size(), pb->size());
    for (size_t k = 0; k < n; ++k) {
        // A missing part counts as 0, so "2v20" equals "2v20.0" and is older than "2v20.5".
        long x = k < pa->size() ? (*pa)[k] : 0, y = k < pb->size() ? (*pb)[k] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Called with everything received so far and scans it from the start each time. Text before the
// first "=" is skipped, and object is written only when the result is Complete.
TBoardAnswer FindBoardAnswer(std::string_view received, std::string& object) {
    size_t eq = received.find('=');
    if (eq == std::string_view::npos) return TBoardAnswer::Incomplete;
    size_t i = eq + 1;
    while (i < received.size() && std::isspace(static_cast<unsigned char>(received[i]))) ++i;
    if (i == received.size()) return TBoardAnswer::Incomplete;
    if (received[i] != '{') return TBoardAnswer::Invalid;
    // Counts open braces and brackets together, without checking that the kinds pair up. The scan
    // starts on the opening brace, so depth returns to 0 at the end of the whole object.
    int depth = 0;
    bool inString = false, escaped = false;
    for (size_t k = i; k < received.size(); ++k) {
        char c = received[k];
        // Brackets inside a string do not count: in {"a":"}"} the first closing brace is text. The
        // escaped flag keeps a \" from ending the string.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (--depth == 0) {
                object = std::string(received.substr(i, k - i + 1));
                return TBoardAnswer::Complete;
            }
        }
    }
    return TBoardAnswer::Incomplete;
}

// ---------------------------------------------------------------------------
// Board list

namespace {

// libcurl takes any return value other than the number of bytes offered as a write error and ends
// the transfer, which is how the size limit takes effect.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    // A board list is a few hundred kilobytes; more is not one.
    if (body->size() + size * count > 16 * 1024 * 1024) return 0;
    body->append(data, size * count);
    return size * count;
}

// A result other than 0 makes libcurl abort the transfer, so setting cancel_ ends a request under
// way.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

zod::RefPtr<TzodJSONValue> ParseJSON(const std::string& body) {
    auto root = TzodJSONValue::ParseString(UnicodeString::fromUtf8(body));
    if (!root || root->GetValueType() != zod::jvtObject) throw zod::Exception(u"not a JSON object");
    return root;
}

// Gives "undefined" when the conversion throws. Run checks for that word in the file name; as a
// version it fails to parse, so CompareVersions has no verdict on it.
std::string Text(TzodJSONRef value) {
    try {
        return value.GetAsString().toUtf8();
    } catch (const std::exception&) {
        return "undefined";
    }
}

} // namespace

TBoardListDownload::TBoardListDownload(std::string baseAddress, TComPort::TQueue queue)
    : base_(std::move(baseAddress)), queue_(std::move(queue)) {
    // Run appends "json/..." directly, so the base must end in a slash. The empty check comes
    // first because back() needs at least one character.
    if (!base_.empty() && base_.back() != '/') base_ += '/';
}

TBoardListDownload::~TBoardListDownload() {
    // The order matters: alive_ goes first so that a finished result, queued or about to be, finds
    // it expired and does not touch this object. Then the transfer is told to stop, and the join
    // keeps the members alive until the worker is done with them.
    alive_.reset();
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void TBoardListDownload::Start(std::function<void(TResult)> onDone) {
    if (running_) return;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (worker_.joinable()) worker_.join();
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    running_ = true;
    // Taken here: the destructor resets alive_ while the worker runs.
    std::weak_ptr<int> alive = alive_;
    worker_ = std::thread([this, alive, onDone = std::move(onDone)]() mutable { Run(alive, std::move(onDone)); });
}

bool TBoardListDownload::Get(const std::string& address, std::string& body, std::string& problem) {
    body.clear();
    CURL* c = curl_easy_init();
    if (!c) {
        problem = address + ": cannot start a request";
        return false;
    }
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Makes a status of 400 or above a failure; otherwise the error page would be handed on as the
    // body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(RequestTimeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // libcurl calls the progress function only when this is 0, and cancelling depends on that
    // function.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel_);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (rc == CURLE_OK) return true;
    problem = address + ": " +
              (rc == CURLE_HTTP_RETURNED_ERROR ? "HTTP " + std::to_string(status) : std::string(curl_easy_strerror(rc)));
    return false;
}

void TBoardListDownload::Run(std::weak_ptr<int> alive, std::function<void(TResult)> onDone) {
    TResult result;
    std::string body, problem;
    if (Get(base_ + "json/boards.json", body, problem)) {
        try {
            auto list = ParseJSON(body);
            // cancel_ is also checked between board files, so no new request starts once the
            // destructor has set it.
            for (int i = 0; i < list->GetElementCount() && !cancel_; ++i) {
                std::string id = list->GetName(i).toUtf8();
                std::string file = Text(TzodJSONRef(list->GetElement(i))[u"json"]);
                if (file == "undefined" || file.empty()) {
                    result.Problems.push_back(id + ": the list names no board file");
                    continue;
                }
                std::string address = base_ + "json/" + file;
                if (!Get(address, body, problem)) {
                    result.Problems.push_back(problem);
                    continue;
                }
                // An unreadable board file is caught here, inside the loop, and costs only its own
                // entry. The outer handler covers the list itself and keeps the boards read before
                // the failure.
                try {
                    auto board = ParseJSON(body);
                    TzodJSONRef info = TzodJSONRef(board)[u"info"];
                    result.Boards.push_back({id, Text(info[u"name"]), Text(info[u"binary_version"]),
                                             Text(info[u"binary_url"])});
                } catch (const std::exception& e) {
                    result.Problems.push_back(address + ": " + e.what());
                }
            }
        } catch (const std::exception& e) {
            result.Problems.push_back(base_ + "json/boards.json: " + e.what());
        }
    } else {
        result.Problems.push_back(problem);
    }
    auto done = [this, alive, onDone = std::move(onDone), result = std::move(result)]() mutable {
        // The queue may run this after the download object is gone, so nothing of it may be used
        // before this check.
        if (!alive.lock()) return;
        // Cleared before onDone, so Running() is already false inside the callback.
        running_ = false;
        if (onDone) onDone(std::move(result));
    };
    if (queue_) queue_(std::move(done));
    else done();
}

// ---------------------------------------------------------------------------
// Rows and scan

TBoardManager::TBoardManager(TSite site) : site_(std::move(site)) {}

TBoardManager::~TBoardManager() { StopScan(); }

void TBoardManager::ListPorts() {
    // pending_ and current_ are indexes into items_, so a scan must end before the rows are
    // replaced.
    if (Scanning()) StopScan();
    items_.clear();
    if (site_.Ports)
        for (const TSerialPortInfo& port : site_.Ports->ListPorts()) {
            if (!IsEspruinoPort(port) && !port.Bluetooth) continue;
            TBoardItem item;
            item.Name = port.Description;
            item.Port = port.Device;
            // A port with the Espruino ids counts as a USB board even when it is also flagged as
            // Bluetooth, so Scan probes it.
            item.Bluetooth = port.Bluetooth && !IsEspruinoPort(port);
            items_.push_back(std::move(item));
        }
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TBoardItem& a, const TBoardItem& b) { return ComparePortNames(a.Port, b.Port) < 0; });
    Changed();
}

void TBoardManager::Scan() {
    ListPorts();
    pending_.clear();
    // Bluetooth boards are listed only: a probe would start a connection.
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].Bluetooth) pending_.push_back(i);
    // ProbeNext takes from the back, so rows 0, 1 and 3 are stored as 3, 1, 0 and probed from the
    // top down.
    std::reverse(pending_.begin(), pending_.end());
    ProbeNext();
}

// Starts one probe and returns; the answer or the timer continues the scan later. The loop only
// goes round again when a port cannot be opened or written to, in which case the row keeps the
// reason.
void TBoardManager::ProbeNext() {
    while (!pending_.empty()) {
        current_ = static_cast<int>(pending_.back());
        pending_.pop_back();
        TBoardItem& item = items_[static_cast<size_t>(current_)];
        buffer_.clear();
        TComPort& port = *site_.Port;
        port.Close();
        port.Port = item.Port;
        // Set before Open, because the reading thread starts there and characters without a
        // handler are dropped.
        port.SetOnRxChar([this](const std::string& text) { Received(text); });
        try {
            port.Open();
            port.WriteStr("process.env;\n");
        } catch (const std::exception& e) {
            port.SetOnRxChar(nullptr);
            port.Close();
            item.Problem = e.what();
            Changed();
            continue;
        }
        if (site_.StartTimer) site_.StartTimer(ProbeTimeout);
        return;
    }
    // Set before Changed so that the callback already sees Scanning() as false.
    current_ = -1;
    Changed();
}

void TBoardManager::Received(const std::string& text) {
    if (!Scanning()) return;
    // The answer comes in pieces of arbitrary size, so the whole text so far is examined at each
    // call.
    buffer_ += text;
    std::string object;
    switch (FindBoardAnswer(buffer_, object)) {
    case TBoardAnswer::Incomplete: return;
    case TBoardAnswer::Invalid: EndProbe("no firmware information in the answer"); return;
    case TBoardAnswer::Complete: break;
    }
    if (site_.Debug) site_.Debug(buffer_);
    TBoardItem& item = items_[static_cast<size_t>(current_)];
    try {
        auto answer = ParseJSON(object);
        TzodJSONRef env(answer);
        item.Version = Text(env[u"VERSION"]);
        item.Board = Text(env[u"BOARD"]);
        Judge(item);
        EndProbe({});
    } catch (const std::exception& e) {
        EndProbe(std::string("unreadable answer: ") + e.what());
    }
}

void TBoardManager::TimerFired() {
    // A timer that fires after the scan has ended must not reach EndProbe, which would index
    // items_ with -1.
    if (!Scanning()) return;
    if (site_.Debug && !buffer_.empty()) site_.Debug(buffer_);
    EndProbe("no answer");
}

// Shared end of a probe, with an empty problem for success. The timer, handler and port are
// released first, because ProbeNext uses the same ones for the next row and changes current_.
void TBoardManager::EndProbe(const std::string& problem) {
    if (site_.StopTimer) site_.StopTimer();
    site_.Port->SetOnRxChar(nullptr);
    site_.Port->Close();
    if (!problem.empty()) items_[static_cast<size_t>(current_)].Problem = problem;
    Changed();
    ProbeNext();
}

// Drops the remaining rows from the scan and leaves those already probed as they are. The handler
// holds this object's address, so the destructor relies on this to take it off the port.
void TBoardManager::StopScan() {
    if (!Scanning()) return;
    pending_.clear();
    if (site_.StopTimer) site_.StopTimer();
    site_.Port->SetOnRxChar(nullptr);
    site_.Port->Close();
    current_ = -1;
}

// A row stays not outdated when its board type is not in the list or either version cannot be
// read. Version "2v19" against a listed "2v20.5" compares as -1 and is marked.
void TBoardManager::Judge(TBoardItem& item) const {
    item.Outdated = false;
    for (const TBoardData& board : boards_)
        if (board.Id == item.Board) {
            auto order = CompareVersions(item.Version, board.Version);
            item.Outdated = order && *order < 0;
            return;
        }
}

void TBoardManager::SetBoards(TBoardRepository boards) {
    boards_ = std::move(boards);
    // Rows without a version have not answered, so there is nothing to compare yet.
    for (TBoardItem& item : items_)
        if (!item.Version.empty()) Judge(item);
    Changed();
}

} // namespace orvel
