// Runs the real linkconfig program headless under a temporary HOME on a free loopback port, and
// talks HTTP to it over plain sockets.
#pragma once

#include <map>
#include <string>
#include <vector>

// A fresh directory that is removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& text);
bool pathExists(const std::string& path);

struct LinkconfigOptions {
    int port = 0;         // 0: a free one is chosen (and another one if something took it meanwhile)
    bool window = false;  // with its window (give it a DISPLAY) instead of --no-window
    std::vector<std::string> environment;  // "NAME=VALUE" laid over this process's environment
    std::vector<std::string> arguments;    // more command-line arguments
};

class LinkconfigProcess {
public:
    // Starts `linkconfig [--no-window] --port P` with HOME set to `home`; waits until it listens.
    explicit LinkconfigProcess(const std::string& home, LinkconfigOptions options = {});
    ~LinkconfigProcess();
    LinkconfigProcess(const LinkconfigProcess&) = delete;
    LinkconfigProcess& operator=(const LinkconfigProcess&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    bool running() const;
    // The exit status once the program has ended within `seconds`, or -1.
    int waitForExit(int seconds);
    std::string standardOutput() const;
    std::string standardError() const;
    // Waits (generously) until standard output or error holds `text`.
    bool waitForOutput(const std::string& text, bool onStandardError = false) const;

private:
    // false when the port turned out to be taken.
    bool start(const std::string& home);
    void stop();
    TemporaryDirectory logs_;
    LinkconfigOptions options_;
    int port_ = 0;
    int pid_ = -1;
    mutable int exitStatus_ = -1;
};

struct HttpResponse {
    std::string raw;
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Sends `request` as it is and reads until the server closes the connection.
// `source`, when given, is the loopback address the request comes from (127.0.0.1 otherwise).
HttpResponse sendRawRequest(int port, const std::string& request, const char* source = nullptr);
HttpResponse httpGet(int port, const std::string& target, const std::string& extraHeaders = "",
                     const char* source = nullptr);
HttpResponse httpPost(int port, const std::string& target, const std::string& body,
                      const std::string& extraHeaders = "");

std::string linkconfigExecutable();
// A TCP socket bound to 127.0.0.1 on a port the system chose, which it returns in `port`.
int bindLoopbackSocket(int& port);
int freeLoopbackPort();
int connectToLoopback(int port, const char* source = nullptr);
