// The remote-control API through real HTTP on loopback, against a fake host
// on its own "window" thread: each endpoint's effect, the errors, the token
// and origin rules, hostile clients, and two servers side by side.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>

#include "api_names.h"
#include "control_test_support.h"
#include "output_formats.h"
#include "temp_dir.h"

using namespace control_test;
using namespace std::chrono_literals;

namespace {

using ControlApi = ControlServerTest;

// The value at a dotted path ("output.width", "colours.1") of a JSON object, as text.
std::string At(const QJsonObject& o, const std::string& path) {
  QJsonValue v = o;
  for (const QString& key : QString::fromStdString(path).split('.'))
    v = v.isArray() ? v.toArray().at(key.toInt()) : v.toObject().value(key);
  if (v.isString()) return v.toString().toStdString();
  if (v.isBool()) return v.toBool() ? "true" : "false";
  return v.isDouble() ? std::to_string(v.toInt()) : "?";
}

std::string PathBody(const std::string& path) { return R"({"path":")" + path + R"("})"; }

// A readable picture file to name in show and overlay requests.
struct Files {
  plombix::testing::TempDir dir;
  std::string picture = dir.file("slide004.png");
  std::string show = PathBody(picture);
  Files() { std::ofstream(picture) << "not decoded by the fake host"; }
};

}  // namespace

TEST_F(ControlApi, StateReportsEveryFieldByItsApiName) {
  const HttpReply r = Http(port(), "GET", "/api/v1/state");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  // SampleState(), written out by hand.
  const std::map<std::string, std::string> expected = {
      {"instance", "1"}, {"source", "Vora Plombix 1"},
      {"output.width", "1280"}, {"output.height", "720"}, {"output.frameRateN", "30000"},
      {"output.frameRateD", "1200"}, {"output.alpha", "true"},
      {"background", "grad1"}, {"colours.0", "#203080"}, {"colours.1", "#000000"},
      {"scaling", "contain"}, {"range", "full"}, {"transition", "cut"}, {"watch", "false"},
      {"picture.path", "/pictures/slide003.png"}, {"picture.width", "1920"}, {"picture.height", "1080"},
      {"picture.colourProfile", "Display P3"},
      {"overlay.path", "/pictures/logo.png"}, {"overlay.use", "false"},
      {"slideshow.mode", "manual"}, {"slideshow.start", "1"}, {"slideshow.end", "12"},
      {"slideshow.current", "3"}, {"slideshow.format", "001"}, {"slideshow.duration", "5"},
      {"receivers", "2"}, {"tally", "program"}, {"busy", "false"}};
  const QJsonObject o = r.json();
  for (const auto& [path, value] : expected) EXPECT_EQ(At(o, path), value) << path;
  EXPECT_EQ(o.keys().size(), 15);

  ControlState none = SampleState();
  none.picture.reset();
  host_.setState(none);
  EXPECT_TRUE(Http(port(), "GET", "/api/v1/state").json().value("picture").isNull());
  EXPECT_EQ(Http(port(), "HEAD", "/api/v1/state").status, 200);
}

TEST_F(ControlApi, EachEndpointCallsItsHandlerAndAnswersTheNewState) {
  Files files;
  struct Row {
    const char* label;
    std::string path;
    std::string body;
    std::vector<std::string> calls;  // as the fake host records them
    std::string field;  // of the answered state
    std::string value;
  };
  const Row rows[] = {
      {"show", "/api/v1/show", files.show, {"show " + files.picture}, "picture.path", files.picture},
      {"next", "/api/v1/slideshow/next", "", {"step next"}, "slideshow.current", "4"},
      {"previous", "/api/v1/slideshow/previous", "", {"step previous"}, "slideshow.current", "3"},
      {"last", "/api/v1/slideshow/last", "", {"step last"}, "slideshow.current", "12"},
      {"first", "/api/v1/slideshow/first", "{}", {"step first"}, "slideshow.current", "1"},
      {"resolution", "/api/v1/output", R"({"resolution":"1920x1080"})", {"output 1920x1080 - -"},
       "output.width", "1920"},
      {"menu's resolution text", "/api/v1/output", "{\"resolution\":\"1080 x 1920 (9:16)\"}",
       {"output 1080x1920 - -"}, "output.height", "1920"},
      {"frame rate", "/api/v1/output", R"({"frameRate":"29.97"})", {"output - 30000/1001 -"},
       "output.frameRateD", "1001"},
      {"frame rate with p", "/api/v1/output", R"({"frameRate":"50p"})", {"output - 60000/1200 -"},
       "output.frameRateN", "60000"},
      {"alpha", "/api/v1/output", R"({"alpha":false})", {"output - - noalpha"}, "output.alpha", "false"},
      {"all three", "/api/v1/output", R"({"resolution":"640x360","frameRate":"25","alpha":true})",
       {"output 640x360 30000/1200 alpha"}, "output.width", "640"},
      {"background", "/api/v1/background", R"({"mode":"grad5","colours":["#203080","#000000"]})",
       {"background grad5 #203080 #000000"}, "background", "grad5"},
      {"colours only", "/api/v1/background", R"({"colours":["#FFaa00","#010203"]})",
       {"background - #ffaa00 #010203"}, "colours.0", "#ffaa00"},
      {"transparent", "/api/v1/background", R"({"mode":"transparent"})", {"background transparent -"},
       "background", "transparent"},
      {"scaling", "/api/v1/scaling", R"({"mode":"fill"})", {"scaling fill"}, "scaling", "fill"},
      {"transition", "/api/v1/transition", R"({"mode":"fade"})", {"transition fade"}, "transition", "fade"},
      {"range", "/api/v1/range", R"({"mode":"video"})", {"range video"}, "range", "video"},
      {"watch", "/api/v1/watch", R"({"on":true})", {"watch on"}, "watch", "true"},
      {"grab", "/api/v1/grab", "", {"grab"}, "instance", "1"},
      {"overlay use", "/api/v1/overlay", R"({"use":true})", {"overlay use on"}, "overlay.use", "true"},
      {"overlay path", "/api/v1/overlay", files.show, {"overlay " + files.picture}, "overlay.path",
       files.picture},
      // "use" only after the picture has loaded.
      {"overlay path then use", "/api/v1/overlay", R"({"use":false,"path":")" + files.picture + R"("})",
       {"overlay " + files.picture, "overlay use off"}, "overlay.use", "false"},
      {"unknown members ignored", "/api/v1/transition", R"({"mode":"cut","speed":3,"x":{"y":[]}})",
       {"transition cut"}, "transition", "cut"},
  };
  for (const Row& row : rows) {
    host_.clearCalls();
    const HttpReply r = Http(port(), "POST", row.path, row.body, {"Content-Type: application/json"});
    EXPECT_EQ(r.status, 200) << row.label << ": " << r.body;
    EXPECT_EQ(host_.calls(), row.calls) << row.label;
    EXPECT_EQ(At(r.json(), row.field), row.value) << row.label;
  }
}

TEST(ControlNames, MenuFiguresMatchTheWindowsMenus) {
  // The API's tables against the output's own menu tables.
  const auto ours = ResolutionNames();
  const auto menu = plombix::ResolutionEntries();
  ASSERT_EQ(ours.size(), menu.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].width, menu[i].width) << ours[i].name;
    EXPECT_EQ(ours[i].height, menu[i].height) << ours[i].name;
    EXPECT_STREQ(ours[i].menuText, menu[i].menuText);
    EXPECT_EQ(ParseResolution(menu[i].caption)->width, menu[i].width) << menu[i].caption;
  }
  const auto ourRates = FrameRateNames();
  const auto menuRates = plombix::FrameRateEntries();
  ASSERT_EQ(ourRates.size(), menuRates.size());
  for (size_t i = 0; i < ourRates.size(); ++i) {
    const auto parsed = ParseFrameRate(menuRates[i].text);  // "29.97p"
    ASSERT_TRUE(parsed) << menuRates[i].text;
    EXPECT_EQ(parsed->frameRateN, menuRates[i].frameRateN) << menuRates[i].text;
    EXPECT_EQ(parsed->frameRateD, menuRates[i].frameRateD) << menuRates[i].text;
  }
  for (const char* bad : {"1920X1080", "1920x1080 ", "1920*1080", "24", "29.97pp", "p", ""}) {
    EXPECT_FALSE(ParseResolution(bad) || ParseFrameRate(bad)) << bad;
  }
}

TEST_F(ControlApi, BadRequestsAreRefusedBeforeTheWindowIsAsked) {
  Files files;
  const std::string fifo = files.dir.file("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row { const char* label; std::string method, path, body; int status; std::string errorPart; };
  std::vector<Row> rows = {
      {"unknown endpoint", "GET", "/api/v1/nothing", "", 404, "no such endpoint"},
      {"listing a folder", "GET", "/api/v1/", "", 404, "no such endpoint"},
      {"file through the URL", "GET", "/etc/passwd", "", 404, "no such endpoint"},
      {"GET on a command", "GET", "/api/v1/show", "", 405, "POST"},
      {"POST on the state", "POST", "/api/v1/state", "", 405, "GET"},
      {"PUT", "PUT", "/api/v1/grab", "", 405, "POST"},
      {"malformed JSON", "POST", "/api/v1/transition", R"({"mode":"fade")", 400, "malformed JSON"},
      {"not an object", "POST", "/api/v1/transition", R"(["fade"])", 400, "JSON object"},
      {"nested past the reader's limit", "POST", "/api/v1/grab", std::string(5000, '[') + std::string(5000, ']'),
       400, "malformed JSON"},
      {"not UTF-8", "POST", "/api/v1/show", "{\"path\":\"/tmp/\xff\xfe.png\"}", 400, "malformed JSON"},
      {"string for a bool", "POST", "/api/v1/watch", R"({"on":"yes"})", 400, "true or false"},
      {"number for a string", "POST", "/api/v1/scaling", R"({"mode":1})", 400, "string"},
      {"null for a bool", "POST", "/api/v1/output", R"({"alpha":null})", 400, "true or false"},
      {"required member missing", "POST", "/api/v1/watch", "{}", 400, "expected \"on\""},
      {"nothing to change", "POST", "/api/v1/output", R"({"resolutoin":"1920x1080"})", 400, "expected"},
      {"unknown resolution", "POST", "/api/v1/output", R"({"resolution":"1921x1080","alpha":false})", 400,
       "unknown resolution"},
      {"unknown rate", "POST", "/api/v1/output", R"({"frameRate":"24"})", 400, "unknown frame rate"},
      {"unknown mode", "POST", "/api/v1/background", R"({"mode":"grad7"})", 400, "unknown background"},
      {"one colour", "POST", "/api/v1/background", R"({"colours":["#203080"]})", 400, "two colours"},
      {"bad colour", "POST", "/api/v1/background", R"({"colours":["#20308","#000000"]})", 400, "two colours"},
      {"relative path", "POST", "/api/v1/show", R"({"path":"photo.jpg"})", 400, "absolute"},
      {"empty path", "POST", "/api/v1/show", R"({"path":""})", 400, "empty"},
      {"NUL in path", "POST", "/api/v1/show", R"({"path":"/tmp/a\u0000b"})", 400, "NUL"},
      {"overly long path", "POST", "/api/v1/show", R"({"path":"/)" + std::string(5000, 'a') + R"("})", 400,
       "too long"},
      {"missing file", "POST", "/api/v1/show", PathBody(files.dir.file("none.png")), 404, "no such file"},
      {"folder", "POST", "/api/v1/show", PathBody(files.dir.path()), 422, "folder"},
      {"FIFO", "POST", "/api/v1/show", PathBody(fifo), 422, "not a regular file"},
      {"device", "POST", "/api/v1/overlay", R"({"path":"/dev/zero"})", 422, "not a regular file"},
  };
  if (::geteuid() != 0) {  // root reads every file
    ASSERT_EQ(::chmod(files.picture.c_str(), 0), 0);
    rows.push_back({"unreadable file", "POST", "/api/v1/show", files.show, 422, "cannot be read"});
  }
  for (const Row& row : rows) {
    const HttpReply r = Http(port(), row.method, row.path, row.body);
    EXPECT_EQ(r.status, row.status) << row.label;
    EXPECT_NE(At(r.json(), "error").find(row.errorPart), std::string::npos) << row.label << ": " << r.body;
    if (row.status == 405) {
      EXPECT_EQ(r.header("allow").find(row.errorPart), 0u) << row.label;
    }
  }
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(ControlApi, WindowOutcomesMapToStatusCodes) {
  Files files;
  const std::string& show = files.show;
  const std::string output = R"({"resolution":"1920x1080"})";
  using K = HostOutcome::Kind;
  struct Row {
    const char* label;
    K kind;
    const char* reason;  // as the window gives it
    const char* path;
    const std::string& body;
    int status;
    const char* error;  // as the client gets it
  };
  const Row rows[] = {
      {"show not found", K::NotFound, "Cannot show slide004.png: no such file", "/api/v1/show", show, 404,
       "Cannot show slide004.png: no such file"},
      {"show does not decode", K::DoesNotDecode, "Cannot show slide004.png: damaged", "/api/v1/show", show,
       422, "Cannot show slide004.png: damaged"},
      {"output failed", K::NotPossibleNow, "the output failed to start", "/api/v1/output", output, 409,
       "the output failed to start"},
      {"slideshow off, no reason given", K::NotPossibleNow, "", "/api/v1/slideshow/next", output, 409,
       "not possible now"},
      {"overlay that does not decode", K::DoesNotDecode, "", "/api/v1/overlay", show, 422,
       "the file cannot be shown as a picture"},
  };
  for (const Row& row : rows) {
    host_.setOutcome({row.kind, row.reason});
    const HttpReply r = Http(port(), "POST", row.path, row.body);
    EXPECT_EQ(r.status, row.status) << row.label;
    EXPECT_EQ(At(r.json(), "error"), row.error) << row.label;
  }
  // A failed show changes nothing on air.
  host_.setOutcome(HostOutcome::done());
  EXPECT_EQ(At(Http(port(), "GET", "/api/v1/state").json(), "picture.path"), "/pictures/slide003.png");
}

// A show is answered once its picture is on air, or when the server stops,
// the window misses the deadline or drops it.
TEST_F(ControlApi, ShowAnswersWhenThePictureIsOnAirWithoutHoldingOthersUp) {
  Files files;
  host_.setAsyncMode(FakeHost::AsyncMode::Hold);
  auto pendingShow = [&] {
    host_.clearCalls();
    auto pending =
        std::async(std::launch::async, [&] { return Http(port(), "POST", "/api/v1/show", files.show); });
    EXPECT_TRUE(host_.waitForCalls(1));
    return pending;
  };
  auto pending = pendingShow();
  // While the picture loads, the state is answered, and the show is not.
  EXPECT_EQ(Http(port(), "GET", "/api/v1/state").status, 200);
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  host_.completeHeld(HostOutcome::done());
  const HttpReply r = pending.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(At(r.json(), "picture.path"), files.picture);

  // Stopping the server with a show in flight answers it and returns; the
  // late completion after the server is ignored.
  pending = pendingShow();
  server_.reset();
  const HttpReply stopped = pending.get();
  EXPECT_TRUE(stopped.status == 503 || stopped.closedEarly) << stopped.status;
  host_.completeHeld(HostOutcome::done());

  // A window that never answers gets the client 503; the late answer goes
  // nowhere and the server carries on.
  ControlLimits limits;
  limits.hostDeadline = 300ms;
  restart(LoopbackSettings(), limits);
  EXPECT_EQ(Http(port(), "POST", "/api/v1/show", files.show).status, 503);
  host_.completeHeld(HostOutcome::done());
  EXPECT_EQ(Http(port(), "GET", "/api/v1/state").status, 200);

  // A show the window drops (superseded, say) is answered 409.
  host_.setAsyncMode(FakeHost::AsyncMode::Drop);
  EXPECT_EQ(Http(port(), "POST", "/api/v1/show", files.show).status, 409);
}

TEST_F(ControlApi, TokenRules) {
  const std::string token = "s3cret-t0ken";
  restart(LoopbackSettings(token));
  struct Row { const char* label; std::vector<std::string> headers; int status; };
  const Row rows[] = {
      {"no token", {}, 401},
      {"wrong token", {"Authorization: Bearer s3cret-t0kem"}, 401},
      {"token cut short", {"Authorization: Bearer s3cret"}, 401},
      {"token with more", {"Authorization: Bearer s3cret-t0ken2"}, 401},
      {"other scheme", {"Authorization: Token s3cret-t0ken"}, 401},
      {"right token", {"Authorization: Bearer s3cret-t0ken"}, 200},
      {"scheme in another case", {"Authorization: bearer s3cret-t0ken"}, 200},
      // base64("operator:s3cret-t0ken"), base64("operator:wrong")
      {"browser's Basic, right password", {"Authorization: Basic b3BlcmF0b3I6czNjcmV0LXQwa2Vu"}, 200},
      {"browser's Basic, wrong password", {"Authorization: Basic b3BlcmF0b3I6d3Jvbmc="}, 401},
      {"Basic that is not base64", {"Authorization: Basic ***"}, 401},
  };
  for (const Row& row : rows) {
    for (const char* path : {"/api/v1/state", "/"}) {
      const HttpReply r = Http(port(), "GET", path, "", row.headers);
      EXPECT_EQ(r.status, row.status) << row.label << " " << path;
      if (row.status == 401) {
        EXPECT_FALSE(r.header("www-authenticate").empty()) << row.label;
      }
    }
  }
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab").status, 401);
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_EQ(Http(port(), "GET", "/").header("www-authenticate").rfind("Basic", 0), 0u);
}

TEST_F(ControlApi, OtherWebPagesAreRefused) {
  const std::string own = "127.0.0.1:" + std::to_string(port());
  struct Row {
    const char* label;
    std::vector<std::string> headers;  // replacing the client's own Host
    int status;
  };
  const Row rows[] = {
      {"curl: no origin", {"Host: " + own}, 200},
      {"the web remote itself", {"Host: " + own, "Origin: http://" + own}, 200},
      {"localhost", {"Host: localhost:5981", "Origin: http://localhost:5981"}, 200},
      {"IPv6 loopback", {"Host: [::1]:5981"}, 200},
      {"another site's page", {"Host: " + own, "Origin: https://example.com"}, 403},
      {"a local file's page", {"Host: " + own, "Origin: null"}, 403},
      {"a name rebound to 127.0.0.1", {"Host: attacker.example:5981"}, 403},
  };
  for (const Row& row : rows) {
    std::string request = "POST /api/v1/grab HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n";
    for (const std::string& h : row.headers) request += h + "\r\n";
    EXPECT_EQ(Raw(port(), request + "\r\n").status, row.status) << row.label;
  }
  EXPECT_EQ(host_.calls().size(), 4u);
}

TEST_F(ControlApi, HugeRequestsAre413OrDropped) {
  // A declared body too large: answered before it is sent.
  const HttpReply declared = Raw(port(), "POST /api/v1/show HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Content-Length: 100000000\r\n\r\n");
  EXPECT_EQ(declared.status, 413);
  // A chunked body that grows too large.
  std::string chunked = "POST /api/v1/show HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(8192, ' ');
  for (int i = 0; i < 8; ++i) chunked += "2000\r\n" + chunk + "\r\n";
  EXPECT_EQ(Raw(port(), chunked + "0\r\n\r\n").status, 413);
  // A head larger than the library will hold: refused or dropped.
  const HttpReply head = Raw(port(), "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " +
                                         std::string(100000, 'a') + "\r\n\r\n");
  EXPECT_TRUE(head.closedEarly || head.status >= 400) << head.status;
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_EQ(Http(port(), "GET", "/api/v1/state").status, 200);
}

TEST_F(ControlApi, ClientsThatNeverFinishAreDroppedWithoutDisturbingOthers) {
  ControlLimits limits;
  limits.headDeadline = 600ms;
  limits.requestDeadline = 900ms;
  restart(LoopbackSettings(), limits);
  struct Row {
    const char* label;
    std::string sent;  // then one more byte every 100 ms
  };
  const Row rows[] = {
      {"head trickling", "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
      {"body never complete", "POST /api/v1/watch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{"},
      {"nothing at all", ""},
  };
  for (const Row& row : rows) {
    const int slow = plombix::testing::RawConnect(port());
    ASSERT_GE(slow, 0);
    plombix::testing::RawSendAll(slow, row.sent);
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    int served = 0, failed = 0;
    while (!closed && std::chrono::steady_clock::now() - start < 5s) {
      closed = !plombix::testing::RawSendAll(slow, "a");
      ++(Http(port(), "GET", "/api/v1/state").status == 200 ? served : failed);
      char byte;
      if (::recv(slow, &byte, 1, MSG_DONTWAIT) == 0) closed = true;
      std::this_thread::sleep_for(100ms);
    }
    ::close(slow);
    EXPECT_TRUE(closed) << row.label;
    EXPECT_GE(served, 1) << row.label;
    EXPECT_EQ(failed, 0) << row.label;
  }
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(ControlApi, ManyClientsAtOnce) {
  constexpr int kClients = 12;
  constexpr int kEach = 15;
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        const bool get = (c + i) % 2 == 0;
        const HttpReply r = get ? Http(port(), "GET", "/api/v1/state")
                                : Http(port(), "POST", "/api/v1/transition", R"({"mode":"fade"})");
        if (r.status == 200) ++ok;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(ok, kClients * kEach);

  // More idle connections than the server takes: the extra ones are closed,
  // and once the idle ones go, everyone is served again.
  std::vector<int> idle;
  for (int i = 0; i < 48; ++i) idle.push_back(plombix::testing::RawConnect(port()));
  std::this_thread::sleep_for(300ms);
  int refused = 0;
  for (int fd : idle) {
    char byte;
    if (fd < 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++refused;
  }
  EXPECT_GE(refused, 48 - 16);  // at most 16 from one address
  for (int fd : idle)
    if (fd >= 0) ::close(fd);
  bool servedAgain = false;
  for (int i = 0; i < 50 && !servedAgain; ++i) {
    servedAgain = Http(port(), "GET", "/api/v1/state").status == 200;
    if (!servedAgain) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(servedAgain);
}

TEST_F(ControlApi, WebRemoteIsOnePageWithNothingFromElsewhere) {
  const HttpReply r = Http(port(), "GET", "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(r.header("content-security-policy").find("default-src 'none'"), std::string::npos);
  for (const char* id : {"id=\"first\"", "id=\"previous\"", "id=\"next\"", "id=\"last\"", "id=\"cut\"",
                         "id=\"fade\"", "id=\"backgrounds\"", "id=\"resolutions\"", "id=\"path\""})
    EXPECT_NE(r.body.find(id), std::string::npos) << id;
  for (const char* outside : {"http://", "https://", "//cdn", "src=\""})
    EXPECT_EQ(r.body.find(outside), std::string::npos) << outside;
  EXPECT_EQ(Http(port(), "HEAD", "/").status, 200);
  EXPECT_TRUE(host_.calls().empty());
}

TEST(ControlServers, TwoCopiesAnswerOnTheirOwnPorts) {
  WindowThread window;
  FakeHost one(window), two(window);
  ControlState second = SampleState();
  second.instance = 2;
  second.source = "Vora Plombix 2";
  two.setState(second);
  // Two free neighbouring ports for copies 1 and 2.
  for (int base = 20000 + int(::getpid() % 20000); base < 65000; base += 97) {
    const std::string portText = std::to_string(base);
    auto env = [&](const char* name) -> const char* {
      return std::string(name) == "PLOMBIX_CONTROL_PORT" ? portText.c_str() : nullptr;
    };
    const ControlSettings s1 = ControlSettingsFor(1, env), s2 = ControlSettingsFor(2, env);
    ASSERT_EQ(s2.port, s1.port + 1);
    std::string error;
    auto a = ControlServer::Start(s1, one, window.poster(), &error);
    auto b = a ? ControlServer::Start(s2, two, window.poster(), &error) : nullptr;
    if (!a || !b) continue;  // taken: try further up
    EXPECT_EQ(a->port(), base);
    EXPECT_EQ(b->url(), "http://127.0.0.1:" + std::to_string(base + 1) + "/");
    EXPECT_EQ(At(Http(base, "GET", "/api/v1/state").json(), "source"), "Vora Plombix 1");
    EXPECT_EQ(At(Http(base + 1, "GET", "/api/v1/state").json(), "source"), "Vora Plombix 2");
    // The second port taken: the third server says so.
    EXPECT_FALSE(ControlServer::Start(s2, two, window.poster(), &error));
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
    return;
  }
  FAIL() << "no two free ports";
}
