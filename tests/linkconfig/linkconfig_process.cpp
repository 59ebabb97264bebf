/*
 * Starts the program as a child process with its output sent to log files, and speaks plain HTTP
 * to it over loopback sockets. The constructor picks a port, forks and then polls the log and the
 * port until the server answers; the destructor kills and reaps the child. The log files are the
 * channel for everything the child prints, so waiting for output means reading them again. Each
 * request opens its own connection, reads until the server closes it and hands the bytes to the
 * parser. Failures to connect show up as status 0, not as exceptions.
 */
#include "linkconfig_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
// Limits each silence, not the whole reply: the wait starts anew whenever bytes arrive.
constexpr int kReplyTimeoutMs = 30'000;

// Without a complete head the status stays 0 and only `raw` is filled, so a test can still look at
// what came.
HttpResponse parseResponse(std::string raw) {
    HttpResponse response;
    response.raw = std::move(raw);
    const std::size_t end = response.raw.find("\r\n\r\n");
    if (end == std::string::npos) return response;
    std::istringstream head(response.raw.substr(0, end));
    std::string line;
    std::getline(head, line);
    // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi stops at the space after 200.
    if (line.rfind("HTTP/1.1 ", 0) == 0) response.status = std::atoi(line.c_str() + 9);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Skips the colon and the one space after it. A repeated header keeps its last value.
        response.headers[name] = line.substr(colon + 2);
    }
    // Everything up to the close, taken as it came: neither Content-Length nor a transfer encoding
    // is applied.
    response.body = response.raw.substr(end + 4);
    return response;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "linkconfig-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // A test may have taken away the owner's rights to the directory, and then its entries could
    // not be removed. Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// A missing file reads as "", which lets the waiting loops look at a log before the child has
// created it.
std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeWholeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool pathExists(const std::string& path) { return std::filesystem::exists(path); }

std::string linkconfigExecutable() {
    const char* build = std::getenv("RVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/bin/linkconfig";
}

int bindLoopbackSocket(int& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 here, which asks the system to choose one; getsockname then tells which.
    // The caller has to close the socket.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

// The port is free again on return, so another process can take it before it is used; the
// constructor's retry covers that.
int freeLoopbackPort() {
    int port = 0;
    ::close(bindLoopbackSocket(port));
    return port;
}

int connectToLoopback(int port, const char* source) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
        // The source port stays 0, so only the address is fixed and the system picks the port.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(socket);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

LinkconfigProcess::LinkconfigProcess(const std::string& home, LinkconfigOptions options)
    : options_(std::move(options)), port_(options_.port == 0 ? freeLoopbackPort() : options_.port) {
    // Up to six starts, five of them on a new port, and only when the port was chosen here. A port
    // set by the test is tried once, so the test can watch what happens when it is taken.
    for (int attempt = 0; !start(home) && options_.port == 0 && attempt < 5; ++attempt) {
        stop();
        port_ = freeLoopbackPort();
    }
}

bool LinkconfigProcess::start(const std::string& home) {
    std::vector<std::string> arguments = {linkconfigExecutable(), "--port", std::to_string(port_)};
    if (!options_.window) arguments.push_back("--no-window");
    arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
    const std::string out = logs_.path() + "/stdout", err = logs_.path() + "/stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("HOME", home.c_str(), 1);
        // Applied after HOME, so an entry may override it. The first "=" splits: "A=b=c" sets A to
        // "b=c".
        for (const std::string& entry : options_.environment) {
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at before connecting: when the port is taken, the connection would reach the
        // other process and seem to succeed. For the same reason a connection counts only together
        // with the program's own message.
        if (standardOutput().find("prepareSocket failed") != std::string::npos) return false;
        if (const int socket = connectToLoopback(port_); socket >= 0) {
            ::close(socket);
            if (standardOutput().find("Web Interface is on port") != std::string::npos) return true;
        }
        // An early exit for another reason is no cause for a new port, so it returns true like the
        // timeout below; the test finds out through running() or waitForExit().
        if (!running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

LinkconfigProcess::~LinkconfigProcess() { stop(); }

void LinkconfigProcess::stop() {
    // Signals only a child not yet reaped, since the system may give a reaped id to another
    // process. The resets make the object ready for another start.
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    exitStatus_ = -1;
}

bool LinkconfigProcess::running() const {
    if (pid_ <= 0 || exitStatus_ >= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    // Kept because a child can be reaped only once. Exit code 3 gives 3, and death by SIGKILL,
    // signal 9, gives 137, so -1 is left to mean not ended.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int LinkconfigProcess::waitForExit(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // running() stores the exit status as it notices the end, so a timeout returns -1.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return exitStatus_;
}

std::string LinkconfigProcess::standardOutput() const { return readWholeFile(logs_.path() + "/stdout"); }

std::string LinkconfigProcess::standardError() const { return readWholeFile(logs_.path() + "/stderr"); }

bool LinkconfigProcess::waitForOutput(const std::string& text, bool onStandardError) const {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if ((onStandardError ? standardError() : standardOutput()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

HttpResponse sendRawRequest(int port, const std::string& request, const char* source) {
    const int socket = connectToLoopback(port, source);
    if (socket < 0) return {};
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // The server may answer and close before taking the whole request. MSG_NOSIGNAL turns that
        // into an error instead of a fatal signal, and the reply is still read.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    pollfd ready{socket, POLLIN, 0};
    while (::poll(&ready, 1, kReplyTimeoutMs) > 0) {
        const ssize_t n = ::read(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(socket);
    return parseResponse(std::move(raw));
}

// Each extra header must bring its own "\r\n"; the one added after them ends the head.
HttpResponse httpGet(int port, const std::string& target, const std::string& extraHeaders, const char* source) {
    return sendRawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\n" + extraHeaders + "\r\n", source);
}

HttpResponse httpPost(int port, const std::string& target, const std::string& body, const std::string& extraHeaders) {
    return sendRawRequest(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n" + extraHeaders + "\r\n" + body);
}
