/*
 * Carries media messages as UDP datagrams over unicast or multicast. The open functions check the
 * addresses, set up a socket and hand it to a DatagramLink for sending or a DatagramSource for
 * receiving, which then owns it. A link splits each message into datagrams marked with its token;
 * a source returns single datagrams and leaves the token to its caller. On failure the open
 * functions return null and describe the cause in error. A source can be stopped while another
 * thread waits in receive.
 */
#include "transport/udp_transport.h"

#include "discovery/net_address.h"
#include "transport/datagram_framing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rvx::transport {
namespace {

// Room for a burst of a large compressed picture while the receiving thread is busy.
constexpr int kReceiveBufferBytes = 16 << 20;
constexpr int kSendBufferBytes = 4 << 20;
// IP header without options plus the 8-byte UDP header; the kernel adds both, so they are taken
// off the MTU.
constexpr std::size_t kIpv4Overhead = 20 + 8;
constexpr std::size_t kIpv6Overhead = 40 + 8;

// The expected sender and the source of each datagram both pass through this conversion, which
// makes their texts comparable.
std::string numericHost(const sockaddr_storage& address) {
    return discovery::numericHost(reinterpret_cast<const sockaddr*>(&address));
}

bool resolve(const std::string& host, std::uint16_t port, sockaddr_storage& out, socklen_t& length) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric addresses only, so opening a socket never waits for a name lookup; a host name
    // simply fails.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

// Both attempts may fail without stopping the caller: the socket then works with the buffer it
// has.
void enlargeBuffer(int fd, int option_force, int option, int bytes) {
    // Root may pass the system's limit; others get what the limit allows.
    if (setsockopt(fd, SOL_SOCKET, option_force, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
}

// Works in two modes: with a destination, each datagram names it in sendto; without one, the
// socket must already be connected. The destination is copied, so the caller's address need not
// outlive the constructor.
class DatagramLink final : public MediaLink {
public:
    DatagramLink(net::Socket socket, std::size_t datagram_bytes, std::uint64_t token, const sockaddr_storage* to,
                 socklen_t to_length)
        : socket_(std::move(socket)), datagram_bytes_(datagram_bytes), token_(token) {
        if (to) {
            to_ = *to;
            to_length_ = to_length;
        }
    }

    bool send(const Bytes& message) override {
        return sendFragmented(message, token_, numbering_, datagram_bytes_,
                              [&](const std::uint8_t* data, std::size_t size) {
                                  // Loops only for a signal that interrupted the call, in which
                                  // case nothing was sent and the same datagram is tried again.
                                  for (;;) {
                                      const ssize_t sent =
                                          to_length_ ? ::sendto(socket_.fd(), data, size, MSG_NOSIGNAL,
                                                                reinterpret_cast<const sockaddr*>(&to_), to_length_)
                                                     : ::send(socket_.fd(), data, size, MSG_NOSIGNAL);
                                      // A datagram goes out whole or not at all, so there is no
                                      // partial send to continue. Refused ones and those the full
                                      // local queue turned away (ENOBUFS) also report true, so one
                                      // loss does not end the message; other errors report false.
                                      if (sent >= 0) return true;
                                      if (errno == EINTR) continue;
                                      // A receiver that went away says so through ICMP; its
                                      // TCP connection ends the stream. Datagrams are not
                                      // retried.
                                      return errno == ECONNREFUSED || errno == ENOBUFS;
                                  }
                              });
    }

private:
    net::Socket socket_;
    std::size_t datagram_bytes_;
    std::uint64_t token_;
    MessageNumbering numbering_;
    sockaddr_storage to_{};
    // Zero marks a connected socket and selects send over sendto.
    socklen_t to_length_ = 0;
};

// Receives from one sender address until stopped. Stopping is final: the flag is never cleared and
// the wake event never read, so later calls to receive fail at once.
class DatagramSource final : public MediaSource {
public:
    DatagramSource(net::Socket socket, sockaddr_storage sender)
        : socket_(std::move(socket)), sender_(numericHost(sender)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~DatagramSource() override {
        if (wake_ >= 0) ::close(wake_);
    }

    // Writes size only when it returns a datagram. The time-out applies to each wait, not to the
    // whole call: after a stray datagram or an interruption the wait starts again in full.
    Result receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& size, int timeout_ms) override {
        for (;;) {
            if (stopped_) return Result::failed;
            pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = poll(fds, 2, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            // The flag is looked at again after the wait, so a stop wins over a datagram that
            // arrived at the same moment.
            if (ready < 0 || stopped_) return Result::failed;
            if (ready == 0) return Result::timed_out;
            sockaddr_storage from{};
            socklen_t from_length = sizeof from;
            // Non-blocking, because a readable socket may turn out empty, for example when the
            // kernel discards a datagram with a bad checksum; the loop then goes back to poll,
            // where stop can still reach it.
            const ssize_t got = ::recvfrom(socket_.fd(), buffer, capacity, MSG_DONTWAIT | MSG_TRUNC,
                                           reinterpret_cast<sockaddr*>(&from), &from_length);
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR || errno == ECONNREFUSED) continue;
                return Result::failed;
            }
            // Datagrams larger than the buffer are not ours: MSG_TRUNC gives their real size.
            if (numericHost(from) != sender_ || static_cast<std::size_t>(got) > capacity) {
                ++stray_;
                continue;
            }
            size = static_cast<std::size_t>(got);
            return Result::datagram;
        }
    }

    void stop() override {
        // The flag must be set before the event is written; otherwise the woken thread could see
        // it still clear.
        stopped_ = true;
        const std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // The flag alone ends the next wait.
        }
    }

    std::int64_t strayDatagrams() const override { return stray_; }

private:
    net::Socket socket_;
    std::string sender_;
    int wake_;
    // Atomic because stop and strayDatagrams may be called from other threads while receive runs.
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> stray_{0};
};

}  // namespace

std::string localAddressText(const net::Socket& socket) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // For a socket bound to all addresses but not connected this would be the wildcard address,
    // hence the need for a connected one.
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
    return numericHost(local);
}

std::unique_ptr<MediaLink> openUdpLink(const std::string& peer_ip, std::uint16_t port, std::uint64_t token,
                                       std::string& error) {
    sockaddr_storage to{};
    socklen_t length = 0;
    // Port 0 is refused here because parsePort returns it for an unusable number.
    if (port == 0 || !resolve(peer_ip, port, to, length)) {
        error = "no UDP address for " + peer_ip;
        return nullptr;
    }
    net::Socket socket(::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a UDP socket sends nothing, so success does not show that anyone listens. It
    // fixes the destination, lets ICMP refusals reach send, and is required for the MTU query
    // below.
    if (!socket.valid() || ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&to), length) != 0) {
        error = std::string("cannot open UDP to ") + peer_ip + ": " + std::strerror(errno);
        return nullptr;
    }
    enlargeBuffer(socket.fd(), SO_SNDBUFFORCE, SO_SNDBUF, kSendBufferBytes);
    // Below the path's MTU, as far as the kernel knows it.
    std::size_t datagram_bytes = kMaxDatagramBytes;
    int mtu = 0;
    socklen_t mtu_length = sizeof mtu;
    const bool v6 = to.ss_family == AF_INET6;
    if (getsockopt(socket.fd(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MTU : IP_MTU, &mtu, &mtu_length) == 0) {
        const std::size_t overhead = v6 ? kIpv6Overhead : kIpv4Overhead;
        // An MTU of 1400 over IPv4 leaves 1400 - 28 = 1372 bytes, used if below kMaxDatagramBytes.
        // An MTU that would leave 64 bytes or fewer beside the datagram header is ignored and the
        // default size stays.
        if (mtu > static_cast<int>(overhead + kDatagramHeaderBytes + 64))
            datagram_bytes = std::min(datagram_bytes, static_cast<std::size_t>(mtu) - overhead);
    }
    // No destination is passed, since the socket is connected.
    return std::make_unique<DatagramLink>(std::move(socket), datagram_bytes, token, nullptr, 0);
}

std::unique_ptr<MediaLink> openMulticastLink(const std::string& group, std::uint16_t port,
                                             const std::string& interface_ip, int ttl, std::uint64_t token,
                                             std::string& error) {
    sockaddr_storage to{};
    socklen_t length = 0;
    in_addr interface{};
    // IN_MULTICAST expects host byte order, hence ntohl. The family is tested first, because the
    // cast to sockaddr_in holds only for IPv4.
    if (!resolve(group, port, to, length) || to.ss_family != AF_INET ||
        !IN_MULTICAST(ntohl(reinterpret_cast<sockaddr_in&>(to).sin_addr.s_addr)) ||
        inet_pton(AF_INET, interface_ip.c_str(), &interface) != 1) {
        error = "no IPv4 multicast group " + group + " on " + interface_ip;
        return nullptr;
    }
    // Never onto the loopback interface: multicast leaves only through a real network's adaptor.
    if ((ntohl(interface.s_addr) >> 24) == 127) {
        error = "no multicast from the loopback interface";
        return nullptr;
    }
    net::Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The TTL is passed as a single byte, so it is clamped before the cast: 0 becomes 1, and 300
    // becomes 255 rather than wrapping to 44.
    const unsigned char hops = static_cast<unsigned char>(std::clamp(ttl, 1, 255));
    const unsigned char no_loop = 0;
    if (!socket.valid() || setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0 ||
        setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0 ||
        setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &no_loop, sizeof no_loop) != 0) {
        error = std::string("cannot open multicast to ") + group + ": " + std::strerror(errno);
        return nullptr;
    }
    enlargeBuffer(socket.fd(), SO_SNDBUFFORCE, SO_SNDBUF, kSendBufferBytes);
    // This socket stays unconnected, so there is no path MTU to ask for and datagrams use the full
    // kMaxDatagramBytes. The link copies the group address from the local variable.
    return std::make_unique<DatagramLink>(std::move(socket), kMaxDatagramBytes, token, &to, length);
}

std::unique_ptr<MediaSource> openUdpSource(const std::string& local_ip, const std::string& sender_ip,
                                           std::uint16_t& port, std::string& error) {
    sockaddr_storage local{}, sender{};
    socklen_t local_length = 0, sender_length = 0;
    // Port 0 lets the system pick a free local port; for the sender it is a mere filler, as only
    // the host is kept for comparison.
    if (!resolve(local_ip, 0, local, local_length) || !resolve(sender_ip, 0, sender, sender_length)) {
        error = "no UDP address on " + local_ip;
        return nullptr;
    }
    net::Socket socket(::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), local_length) != 0) {
        error = std::string("cannot open a UDP port on ") + local_ip + ": " + std::strerror(errno);
        return nullptr;
    }
    enlargeBuffer(socket.fd(), SO_RCVBUFFORCE, SO_RCVBUF, kReceiveBufferBytes);
    // Known only after bind; the caller needs it to tell the sender where to send. On failure port
    // is left untouched.
    port = net::localPort(socket);
    return std::make_unique<DatagramSource>(std::move(socket), sender);
}

std::unique_ptr<MediaSource> openMulticastSource(const std::string& group, std::uint16_t port,
                                                 const std::string& local_ip, const std::string& sender_ip,
                                                 std::string& error) {
    sockaddr_storage bound{}, sender{};
    socklen_t bound_length = 0, sender_length = 0;
    ip_mreqn membership{};
    // The group and port serve as the bind address, while local_ip only selects the interface on
    // which to join.
    if (!resolve(group, port, bound, bound_length) || bound.ss_family != AF_INET ||
        !IN_MULTICAST(ntohl(reinterpret_cast<sockaddr_in&>(bound).sin_addr.s_addr)) ||
        !resolve(sender_ip, 0, sender, sender_length) ||
        inet_pton(AF_INET, local_ip.c_str(), &membership.imr_address) != 1) {
        error = "no IPv4 multicast group " + group;
        return nullptr;
    }
    membership.imr_multiaddr = reinterpret_cast<sockaddr_in&>(bound).sin_addr;
    net::Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The order matters: SO_REUSEADDR must be set before bind for several receivers to share the
    // port, and IP_MULTICAST_ALL is off before the group is joined. Membership lasts as long as
    // the socket, so closing it leaves the group.
    const int one = 1, zero = 0;
    // Bound to the group itself, so that only its datagrams arrive, beside other receivers of
    // this host that use the same port; and only the groups this socket joined.
    if (!socket.valid() || setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) != 0 ||
        ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&bound), bound_length) != 0 ||
        setsockopt(socket.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        error = std::string("cannot join ") + group + ": " + std::strerror(errno);
        return nullptr;
    }
    enlargeBuffer(socket.fd(), SO_RCVBUFFORCE, SO_RCVBUF, kReceiveBufferBytes);
    return std::make_unique<DatagramSource>(std::move(socket), sender);
}

}  // namespace rvx::transport
