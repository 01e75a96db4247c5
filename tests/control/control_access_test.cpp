// Who may drive the player: the access decision, the owner of a loopback
// client's socket, curl run as another user, and clients that try to hold
// every connection.
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "access_check.h"
#include "control_test_support.h"
#include "peer_user.h"

using namespace control_test;
using namespace std::chrono_literals;

namespace {

using ControlAccess = ControlServerTest;

TEST(AccessDecision, TokenOriginHostAndUser) {
  const uid_t me = 1000, other = 1001;
  const char* own = "127.0.0.1:5981";
  struct Row { std::string token; AccessRequest request; int status; };  // status 0: may go on
  const Row rows[] = {
      {"", {nullptr, nullptr, nullptr, me}, 0},  // curl, of the player's own user
      {"", {nullptr, nullptr, own, other}, 403},
      {"", {nullptr, nullptr, own, std::nullopt}, 403},  // a user that cannot be told
      {"", {nullptr, "http://127.0.0.1:5981", own, me}, 0},  // the web remote itself
      {"", {nullptr, "http://localhost:5981", "localhost:5981", me}, 0},
      {"", {nullptr, nullptr, "[::1]:5981", me}, 0},
      {"", {nullptr, "https://example.com", own, me}, 403},  // another site's page
      {"", {nullptr, "null", own, me}, 403},                 // a local file's page
      {"", {nullptr, nullptr, "attacker.example:5981", me}, 403},  // a name rebound to 127.0.0.1
      {"s3cret-t0ken", {"Bearer s3cret-t0ken", nullptr, own, other}, 0},
      {"s3cret-t0ken", {nullptr, nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Bearer s3cret-t0kem", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Bearer s3cret", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Bearer s3cret-t0ken2", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Token s3cret-t0ken", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"bearer s3cret-t0ken", nullptr, own, me}, 0},
      // base64("operator:s3cret-t0ken"), base64("operator:wrong")
      {"s3cret-t0ken", {"Basic b3BlcmF0b3I6czNjcmV0LXQwa2Vu", nullptr, own, me}, 0},
      {"s3cret-t0ken", {"Basic b3BlcmF0b3I6d3Jvbmc=", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Basic ***", nullptr, own, me}, 401},
      {"s3cret-t0ken", {"Bearer s3cret-t0ken", "https://example.com", own, me}, 403},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    ControlSettings settings = LoopbackSettings(rows[i].token);
    settings.userId = me;
    const std::optional<ApiError> refused = CheckAccess(settings, rows[i].request);
    EXPECT_EQ(refused ? refused->status : 0, rows[i].status) << "row " << i;
  }
  // Beyond loopback any Host is fine; the token is what counts.
  ControlSettings lan = LoopbackSettings("t");
  lan.loopback = false;
  EXPECT_FALSE(CheckAccess(lan, {"Bearer t", nullptr, "studio-pc:5981", other}));
}

// The decision's answers over HTTP: a challenge the client can answer (the
// browser asks for the token as a password), and nothing reaches the window.
TEST_F(ControlAccess, RefusalsCarryTheirChallengeAndChangeNothing) {
  restart(LoopbackSettings("t0ken"));
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab").header("www-authenticate").rfind("Bearer", 0), 0u);
  EXPECT_EQ(Http(port(), "GET", "/").header("www-authenticate").rfind("Basic", 0), 0u);
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab", "", {"Authorization: Bearer t0ken", "Origin: http://a.example"}).status,
            403);
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab", "", {"Authorization: Basic b3BlcmF0b3I6dDBrZW4="}).status, 200);
}

sockaddr* Address(sockaddr_storage& s, const char* numeric, uint16_t port = 0) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  EXPECT_EQ(::getaddrinfo(numeric, std::to_string(port).c_str(), &hints, &found), 0) << numeric;
  if (found) std::memcpy(&s, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  return reinterpret_cast<sockaddr*>(&s);
}

// Every request of the other tests is looked up over IPv4 TCP, curl's test
// below over IPv6; here IPv4 on a dual-stack socket, then datagrams.
TEST(PeerUser, LoopbackSocketsOfThisProcessAreThisUsers) {
  sockaddr_storage at{}, from{};
  auto* atAddress = reinterpret_cast<sockaddr*>(&at);
  socklen_t size = sizeof at;
  int server = ::socket(AF_INET6, SOCK_STREAM, 0), client = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(server, Address(at, "::"), size) | ::listen(server, 1) | ::getsockname(server, atAddress, &size), 0);
  const uint16_t port = ntohs(reinterpret_cast<sockaddr_in6*>(&at)->sin6_port);
  ASSERT_EQ(::connect(client, Address(at, "::ffff:127.0.0.1", port), sizeof at), 0);
  const int accepted = ::accept(server, nullptr, nullptr);
  EXPECT_EQ(ConnectedPeerUid(accepted), std::optional<uid_t>(::geteuid()));
  ::close(client);  // closed: no longer believed
  EXPECT_EQ(ConnectedPeerUid(accepted), std::nullopt);
  for (int fd : {accepted, server}) ::close(fd);

  for (const char* loopback : {"127.0.0.1", "::1"}) {
    server = ::socket(Address(at, loopback)->sa_family, SOCK_DGRAM, 0);
    client = ::socket(at.ss_family, SOCK_DGRAM, 0);  // sends from an any-address
    size = sizeof at;
    ASSERT_EQ(::bind(server, atAddress, size) | ::getsockname(server, atAddress, &size), 0);
    char byte;
    ASSERT_EQ(::sendto(client, "x", 1, 0, atAddress, size), 1);
    size = sizeof from;
    ASSERT_EQ(::recvfrom(server, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &size), 1);
    EXPECT_EQ(LoopbackPeerUid(Transport::Udp, reinterpret_cast<sockaddr*>(&from), atAddress),
              std::optional<uid_t>(::geteuid()))
        << loopback;
    for (int fd : {client, server}) ::close(fd);
  }
  EXPECT_EQ(LoopbackPeerUid(Transport::Tcp, Address(from, "192.0.2.1", 80), Address(at, "127.0.0.1", 80)),
            std::nullopt);
}

// curl run as user nobody: refused without the token (the file to show is
// in a folder only the operator may read).
TEST_F(ControlAccess, AnotherUsersCurlIsRefusedUnlessItHasTheToken) {
  if (::geteuid() != 0) GTEST_SKIP() << "running curl as another user needs root";
  if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  const struct {
    const char* bind;
    std::string token, user, header;  // user: uid and gid
    int status;
  } rows[] = {
      {"127.0.0.1", "", "65534", "X-None: 1", 403},  {"::1", "", "65534", "X-None: 1", 403},
      {"127.0.0.1", "", "0", "X-None: 1", 200},      {"::1", "", "0", "X-None: 1", 200},
      {"127.0.0.1", "t0k", "65534", "Authorization: Bearer t0k", 200},
      {"127.0.0.1", "t0k", "65534", "Authorization: Bearer t0", 401},
  };
  for (const auto& row : rows) {
    ControlSettings settings = LoopbackSettings(row.token);
    settings.bindAddress = row.bind;
    restart(settings);
    host_.clearCalls();
    const std::string command =
        "setpriv --reuid=" + row.user + " --regid=" + row.user + " --clear-groups curl -sg -o /dev/null -w " +
        "'%{http_code}' -H '" + row.header + "' -d '" + show_ + "' " +
        server_->url() + "api/v1/show 2>&1";
    FILE* curl = ::popen(command.c_str(), "r");
    char out[64] = {};
    const size_t n = curl ? std::fread(out, 1, sizeof out - 1, curl) : 0;
    if (curl) ::pclose(curl);
    EXPECT_EQ(std::string(out, n), std::to_string(row.status)) << command;
    EXPECT_EQ(host_.calls().size(), row.status == 200 ? 1u : 0u) << command;
  }
}

// Clients that open connections and send a byte every 20 ms (reconnecting
// at once when cut), alone or a hundred of them from one or many loopback
// addresses: each is cut (by its deadline, or to make room) and every
// request of a client that sends its request whole is answered meanwhile.
TEST_F(ControlAccess, SlowAndTricklingClientsCannotLockTheApiOut) {
  const std::string head = "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  const struct {
    const char* bind;
    std::string token;
    int clients, addresses;  // addresses: 127.0.0.2 onwards; 0: 127.0.0.1
    std::string first;       // sent on connecting
  } rows[] = {
      {"127.0.0.1", "", 1, 0, head},
      {"127.0.0.1", "", 1, 0, "POST /api/v1/watch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{"},
      {"127.0.0.1", "", 100, 0, head},
      {"127.0.0.1", "", 100, 8, head},
      {"0.0.0.0", "t0ken", 100, 8, head},
  };
  ControlLimits limits;
  limits.headDeadline = 300ms;
  limits.requestDeadline = 400ms;
  for (const auto& row : rows) {
    ControlSettings settings = LoopbackSettings(row.token);
    settings.bindAddress = row.bind;
    settings.loopback = IsLoopbackAddress(row.bind);
    restart(settings, limits);
    std::atomic<bool> stop{false};
    std::atomic<int> cut{0};
    std::thread attacker([&] {
      std::vector<int> fds(size_t(row.clients), -1);
      for (char byte; !stop; std::this_thread::sleep_for(20ms)) {
        for (size_t i = 0; i < fds.size(); ++i) {
          if (fds[i] >= 0 && (!plombix::testing::RawSendAll(fds[i], "a") || ::recv(fds[i], &byte, 1, MSG_DONTWAIT) == 0)) {
            ::close(std::exchange(fds[i], -1));
            ++cut;
          }
          const std::string from = "127.0.0." + std::to_string(row.addresses ? 2 + int(i) % row.addresses : 1);
          if (fds[i] < 0 && (fds[i] = plombix::testing::RawConnect(port(), from.c_str())) >= 0)
            plombix::testing::RawSendAll(fds[i], row.first);
        }
      }
      for (int fd : fds) ::close(fd);
    });
    std::vector<std::string> auth;
    if (!row.token.empty()) auth.push_back("Authorization: Bearer " + row.token);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)  // at once, each across several deadlines
      clients.emplace_back([&] {
        for (int i = 0; i < 5; ++i, std::this_thread::sleep_for(100ms))
          answered += Http(port(), "GET", "/api/v1/state", "", auth).status == 200;
      });
    for (std::thread& client : clients) client.join();
    stop = true;
    attacker.join();
    EXPECT_EQ(answered, 20) << row.clients << " " << row.first;
    EXPECT_GE(cut, row.clients) << row.clients << " " << row.first;
  }
  EXPECT_TRUE(host_.calls().empty());
}

}  // namespace
