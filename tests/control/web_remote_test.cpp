// The web remote in a real headless chromium, behind a token the browser
// asks for: the page loads from the server, its buttons call the window's
// handlers, and it shows the state and follows the changes pushed to it. Skipped, saying why,
// where chromium is not installed (CI installs it).
// PLOMBIX_WEB_REMOTE_SCREENSHOT=/path/file.png saves what the page looks like.
#include <cstdlib>

#include "control_test_support.h"
#include "headless_chromium.h"

using namespace control_test;
using plombix::testing::HeadlessChromium;

using WebRemote = ControlServerTest;

TEST_F(WebRemote, ButtonsCallTheWindowThePageFollowsTheStateBehindAToken) {
  // Behind a token the page asks for it as a password, the API as a token; another site's page is refused.
  restart(LoopbackSettings("t0ken"));
  EXPECT_EQ(Http(port(), "GET", "/").header("www-authenticate").rfind("Basic", 0), 0u);
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab").header("www-authenticate").rfind("Bearer", 0), 0u);
  EXPECT_EQ(Http(port(), "POST", "/api/v1/grab", "", {"Authorization: Bearer t0ken", "Origin: http://a"}).status, 403);
  if (HeadlessChromium::Executable().empty())
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium, or set PLOMBIX_CHROMIUM)";
  HeadlessChromium browser;
  std::string error;
  ASSERT_TRUE(browser.start(&error)) << error;
  // The password the operator types when the browser asks, given in the URL here.
  ASSERT_TRUE(browser.open("http://operator:t0ken@127.0.0.1:" + std::to_string(port()) + "/", &error)) << error;
  ASSERT_TRUE(browser.waitFor("document.body.dataset.ready === '1'", 15000)) << browser.log();
  const auto byId = [](const std::string& id) { return "document.getElementById('" + id + "')"; };
  const std::pair<std::string, std::string> rows[] = {  // the button, the window's call
      {"next", "step next"},           {"first", "step first"},          {"fade", "transition fade"},
      {"bg-grad5", "background grad5 -"}, {"res-1920x1080", "output 1920x1080 - -"},
      {"rate-29.97", "output - 30000/1001 -"}, {"show", "show " + picture_},
  };
  ASSERT_TRUE(browser.evaluate(byId("path") + ".value = '" + picture_ + "'"));
  for (const auto& [button, call] : rows) {
    host_.clearCalls();
    ASSERT_TRUE(browser.evaluate(byId(button) + ".click(); true")) << button;
    ASSERT_TRUE(host_.waitForCalls(1)) << call;
    EXPECT_EQ(host_.calls(), std::vector<std::string>{call});
  }
  // A refusal is shown in the page.
  host_.setOutcome({HostOutcome::Kind::NotPossibleNow, "the slideshow is off"});
  ASSERT_TRUE(browser.click("#next"));
  EXPECT_TRUE(browser.waitFor(byId("message") + ".textContent === 'the slideshow is off' && " + byId("message") +
                                  ".className === 'error'",
                              5000));
  // A change made elsewhere (the window, another client) reaches the page.
  ControlState changed = SampleState();
  changed.tally = Tally::Preview;
  changed.slideshow.mode = SlideshowMode::Off;
  changed.transition = Transition::Fade;
  changed.background = Background::Grad5;
  changed.output = {1920, 1080, 30000, 1001, false};
  host_.setState(changed);
  server_->publish("tally", changed);  // pushed: the page no longer asks for the state
  std::string shown = byId("source") + ".textContent === 'Vora Plombix 1' && " + byId("tally") +
                      ".textContent === 'On preview' && " + byId("next") + ".disabled && " + byId("output") +
                      ".textContent === '1920 × 1080 · 29.97 fps' && " + byId("cut") +
                      ".getAttribute('aria-pressed') === 'false'";
  for (const char* id : {"fade", "bg-grad5", "res-1920x1080", "rate-29.97"})
    shown += " && " + byId(id) + ".getAttribute('aria-pressed') === 'true'";
  EXPECT_TRUE(browser.waitFor(shown, 5000));
  if (const char* shot = std::getenv("PLOMBIX_WEB_REMOTE_SCREENSHOT"); shot && *shot) {
    host_.setState(SampleState());
    server_->publish("state", SampleState());
    browser.waitFor(byId("next") + ".disabled === false", 5000);
    EXPECT_TRUE(browser.screenshot(shot, &error)) << error;
  }
}
