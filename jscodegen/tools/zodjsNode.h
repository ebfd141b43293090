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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zod::jsnode {

// What the interpreter's host gives scripts (Print, PrintLn) written in
// JavaScript, with the interpreter's text forms of values, and the report of
// an exception nothing caught.
inline const char* HostShim() {
    // Text forms follow $hostFloat: toExponential(14) rounds to 15 significant digits, trailing
    // zeros go, and the exponent picks the layout. So 0.1 + 0.2 gives digits "3" and exponent -1,
    // written 0.3; 0.000001234 has exponent -6 and becomes 1.234E-6; 1e20 lies above the
    // whole-number limit and becomes 1E20. Print and PrintLn keep $host.lineOpen, which the
    // uncaught handler reads to decide on a leading newline. The handler moves an assertion's
    // bracketed position to the end: "Assertion failed [line: 3] : x" becomes "Assertion failed :
    // x [line: 3]". It leaves exit code 0, so a script error shows in the output only.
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
function Print(s) { var t = $hostText(s); if (t.length) $host.lineOpen = t.charAt(t.length - 1) != "\n"; process.stdout.write(t); }
function PrintLn(s) { $host.lineOpen = false; process.stdout.write($hostText(s) + "\n"); }
process.on("uncaughtException", function (e) {
	var obj = e && e.ClassType, text = obj ? e.FMessage : (e && e.message !== undefined ? e.message : String(e));
	if (obj && e.$Rz !== undefined) {
		// Raised by the script: where, and what the script's class said.
		if (e.ClassType.$ClassName != "EDelphi") text = (text == "") ? "User defined exception" : "User defined exception: " + text;
		text += e.$Rz;
	} else if (obj && e.ClassType.$ClassName == "EAssertionFailed") {
		// The position goes after the whole message.
		var open = text.lastIndexOf("["), close = (open < 0) ? -1 : text.indexOf("]", open);
		if (close >= 0) text = text.substr(0, (open > 0) ? open - 1 : 0) + text.substr(close + 1) + text.substring(open - 1, close + 1);
	}
	if (e && e.$In) text += " in " + e.$In;
	// One line per call that led there, as the interpreter lists its call
	// stack (a host function's error names the function instead).
	var calls = (obj && !e.$In && typeof $CSUncaught == "function") ? $CSUncaught(e) : [];
	if (calls.length) text += "\n" + calls.join("\n");
	// The report starts a line of its own, as the interpreter's runner writes it.
	process.stdout.write((($host.lineOpen) ? "\n" : "") + "Runtime Error: " + text + "\n");
	process.exitCode = 0;
});
)js";
}

struct TNodeResult {
    // Stays -1 when no child was made, and is -1 again when a signal ended it, the time limit's
    // kill included.
    int ExitCode = -1;
    bool TimedOut = false;
    // Set as soon as fork succeeds, so a node binary that can't be executed still counts as
    // started, with exit code 127.
    bool Started = false;
    std::string Output; // standard output and error, interleaved
};

// Runs "node ARGS..." with the given time limit.
inline TNodeResult RunNodeWith(const std::vector<std::string>& args, int timeoutMs) {
    TNodeResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    // Both streams share one write end, which keeps their output in the order it was written. The
    // original descriptors are closed so that the pipe ends when the program does.
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        // An unset or empty variable falls back to plain "node", which execvp looks up on the
        // PATH.
        const char* node = std::getenv("ZODJS_NODE");
        if (!node || !*node) node = "node";
        // The pointers borrow from args, which the child's copy of memory keeps alive until execvp
        // replaces it; the array must end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(node)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(node, argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent has to drop its write end, or read would never report the end of the output.
    close(fds[1]);
    result.Started = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        // Worked out anew on each pass, so a program that keeps printing can't stretch its limit:
        // with 2000 ms allowed and 1500 used, poll waits at most 500.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.TimedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) break;
        // Nothing arrived in the time left; the next pass sees the deadline and takes the time-out
        // branch.
        if (ready == 0) continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.Output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Collects the child so that it doesn't stay behind as a zombie, after a kill as well.
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs "node script" with the given time limit.
inline TNodeResult RunNode(const std::string& script, int timeoutMs = 10000) { return RunNodeWith({script}, timeoutMs); }

// Runs many programs in one node process, each in a fresh context with its
// own time limit; what the shim prints goes into that program's result. A
// program that ends the process (memory, a crash) leaves the programs after
// it to be run on their own, each in its own process.
inline std::vector<TNodeResult> RunNodeBatch(const std::vector<std::string>& scripts, const std::string& workFile,
                                             int timeoutMs = 10000) {
    // Sized up front: results[i] belongs to scripts[i], whichever process ran it.
    std::vector<TNodeResult> results(scripts.size());
    if (scripts.empty()) return results;
    {
        // The inner block closes both files, and so flushes them, before node is started to read
        // them.
        std::ofstream list(workFile + ".list", std::ios::binary);
        for (const std::string& s : scripts) list << s << "\n";
        std::ofstream runner(workFile, std::ios::binary);
        // Each program is reported as a header, "@@zodjs index status length", and then its text.
        // The length is in bytes because the reader below counts bytes: "é" is one character but
        // two bytes. Status 0 is finished, 1 failed, 2 timed out; an exception the shim's handler
        // reported keeps status 0, matching the exit code it has in a process of its own.
        runner << R"js(var vm = require("vm"), fs = require("fs");
var files = fs.readFileSync(process.argv[2], "utf8").split("\n").filter(function (f) { return f.length > 0; });
var timeout = parseInt(process.argv[3]);
for (var i = 0; i < files.length; i++) {
	var out = [], handler = null, status = 0;
	var ctx = { process: { stdout: { write: function (s) { out.push(String(s)); return true; } },
		on: function (ev, fn) { if (ev == "uncaughtException") handler = fn; }, exitCode: 0 },
		console: { log: function () { out.push(Array.prototype.map.call(arguments, String).join(" ") + "\n"); } } };
	vm.createContext(ctx);
	try {
		vm.runInContext(fs.readFileSync(files[i], "utf8"), ctx, { timeout: timeout, filename: files[i] });
	} catch (e) {
		if (e && e.code == "ERR_SCRIPT_EXECUTION_TIMEOUT") status = 2;
		else if (handler && !(e instanceof SyntaxError)) { try { handler(e); } catch (f) { out.push(String(f)); status = 1; } }
		else { out.push(String(e && e.stack || e)); status = 1; }
	}
	var text = out.join("");
	process.stdout.write("@@zodjs " + i + " " + status + " " + Buffer.byteLength(text) + "\n" + text);
}
)js";
    }
    // Room for every program to use its full limit, plus a minute: 20 scripts at 10000 ms give
    // 260000 ms.
    int total = static_cast<int>(scripts.size()) * timeoutMs + 60000;
    TNodeResult batch = RunNodeWith({workFile, workFile + ".list", std::to_string(timeoutMs)}, total);
    std::vector<bool> done(scripts.size(), false);
    const std::string& out = batch.Output;
    for (size_t pos = 0; (pos = out.find("@@zodjs ", pos)) != std::string::npos;) {
        size_t eol = out.find('\n', pos);
        if (eol == std::string::npos) break;
        unsigned long index = 0, length = 0;
        int status = 0;
        // A header that can't be read, an index out of range or a text cut short ends the parse;
        // the programs not marked done are run again below.
        if (std::sscanf(out.c_str() + pos, "@@zodjs %lu %d %lu", &index, &status, &length) != 3 ||
            index >= scripts.size() || eol + 1 + length > out.size())
            break;
        TNodeResult& r = results[index];
        r.Started = true;
        r.ExitCode = status == 1 ? 1 : 0;
        r.TimedOut = status == 2;
        r.Output = out.substr(eol + 1, length);
        done[index] = true;
        // Jumping over the text by its length keeps a marker printed by a program from being taken
        // for a header.
        pos = eol + 1 + length;
    }
    if (!batch.Started) return results;
    for (size_t i = 0; i < scripts.size(); ++i)
        if (!done[i]) results[i] = RunNode(scripts[i], timeoutMs);
    return results;
}

} // namespace zod::jsnode
