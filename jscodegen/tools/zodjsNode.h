// Running generated programs on Node.js for the corpus driver and the tests:
// the host shim that stands for the interpreter's host functions, and a
// child process with a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace zod::jsnode {

// What the interpreter's host gives scripts (Print, PrintLn) written in
// JavaScript, with the interpreter's text forms of values, and the report of
// an exception nothing caught.
inline const char* HostShim() {
    return R"js(// Host functions of the script interpreter.
var $host = { out: [] };
function $hostText(v) {
	switch (typeof v) {
		case "undefined": return "";
		case "boolean": return v ? "True" : "False";
		case "number": return $hostFloat(v);
		case "string": return v;
	}
	if (v === null) return "";
	return String(v);
}
function $hostFloat(v) {
	if (isNaN(v)) return "NAN";
	if (!isFinite(v)) return v > 0 ? "INF" : "-INF";
	if (v == 0) return "0";
	if (Number.isInteger(v) && Math.abs(v) <= 9007199254740992) return String(v);
	var m = /^(-?)(\d)(?:\.(\d*))?e([+-]\d+)$/.exec(v.toExponential(14));
	var d = (m[2] + (m[3] || "")).replace(/0+$/, ""), e = parseInt(m[4]), r;
	if (e < -5 || e >= 15) r = d.charAt(0) + (d.length > 1 ? "." + d.substr(1) : "") + "E" + e;
	else if (e < 0) r = "0." + "0".repeat(-e - 1) + d;
	else if (d.length <= e + 1) r = d + "0".repeat(e + 1 - d.length);
	else r = d.substr(0, e + 1) + "." + d.substr(e + 1);
	return m[1] + r;
}
function Print(s) { process.stdout.write($hostText(s)); }
function PrintLn(s) { process.stdout.write($hostText(s) + "\n"); }
process.on("uncaughtException", function (e) {
	var text = (e && e.ClassType) ? e.FMessage : (e && e.message !== undefined ? e.message : String(e));
	process.stdout.write("Runtime Error: " + text + "\n");
	process.exitCode = 0;
});
)js";
}

struct TNodeResult {
    int ExitCode = -1;
    bool TimedOut = false;
    bool Started = false;
    std::string Output; // standard output and error, interleaved
};

// Runs "node script" with the given time limit.
inline TNodeResult RunNode(const std::string& script, int timeoutMs = 20000) {
    TNodeResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        const char* node = std::getenv("ZODJS_NODE");
        if (!node || !*node) node = "node";
        execlp(node, node, script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    result.Started = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.TimedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) break;
        if (ready == 0) continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.Output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace zod::jsnode
