// The web remote in a real headless chromium: the page loads from the
// server, shows the state, follows it, its buttons call the window's
// handlers, and it works behind a token the browser asks for. Skipped,
// saying why, where chromium is not installed (CI installs it).
//
// PLOMBIX_WEB_REMOTE_SCREENSHOT=/path/file.png saves what the page looks like.
#include <cstdlib>
#include <fstream>

#include "control_test_support.h"
#include "headless_chromium.h"
#include "temp_dir.h"

using namespace control_test;
using plombix::testing::HeadlessChromium;

namespace {

using WebRemote = ControlServerTest;

}  // namespace

TEST_F(WebRemote, ButtonsCallTheWindowThePageFollowsTheStateAndATokenWorks) {
  if (HeadlessChromium::Executable().empty())
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium, or set PLOMBIX_CHROMIUM)";
  plombix::testing::TempDir dir;
  const std::string picture = dir.file("slide004.png");
  std::ofstream(picture) << "x";

  HeadlessChromium browser;
  std::string error;
  ASSERT_TRUE(browser.start(&error)) << error;
  ASSERT_TRUE(browser.open(server_->url(), &error)) << error;
  ASSERT_TRUE(browser.waitFor("document.body.dataset.ready === '1'", 15000)) << browser.log();
  EXPECT_EQ(browser.evaluate("document.getElementById('source').textContent")->toString(), "Vora Plombix 1");
  EXPECT_EQ(browser.evaluate("document.getElementById('tally').textContent")->toString(), "On program");

  struct Row {
    const char* label;
    std::string action;  // JavaScript run in the page
    std::string call;    // then recorded by the window
    std::string shown;   // then true in the page
  };
  auto click = [](const std::string& id) { return "document.getElementById('" + id + "').click()"; };
  const Row rows[] = {
      {"next", click("next"), "step next", "document.getElementById('slideshow').textContent.includes('004')"},
      {"first", click("first"), "step first",
       "document.getElementById('slideshow').textContent.startsWith('by hand, 001')"},
      {"fade", click("fade"), "transition fade",
       "document.getElementById('fade').getAttribute('aria-pressed') === 'true'"},
      {"a background", click("bg-grad5"), "background grad5 -",
       "document.getElementById('bg-grad5').getAttribute('aria-pressed') === 'true' && "
       "document.getElementById('bg-grad1').getAttribute('aria-pressed') === 'false'"},
      {"a resolution", click("res-1920x1080"), "output 1920x1080 - -",
       "document.getElementById('output').textContent.startsWith('1920 × 1080')"},
      {"a frame rate", click("rate-29.97"), "output - 30000/1001 -",
       "document.getElementById('output').textContent.includes('29.97 fps')"},
      {"show a path", "document.getElementById('path').value = '" + picture + "'; " + click("show"),
       "show " + picture, "document.getElementById('picture').textContent.startsWith('" + picture + "')"},
  };
  for (const Row& row : rows) {
    host_.clearCalls();
    ASSERT_TRUE(browser.evaluate(row.action + "; true", &error)) << row.label << ": " << error;
    ASSERT_TRUE(host_.waitForCalls(1)) << row.label;
    EXPECT_EQ(host_.calls(), std::vector<std::string>{row.call}) << row.label;
    EXPECT_TRUE(browser.waitFor(row.shown, 5000)) << row.label;
  }

  // A refusal is shown in the page.
  host_.setOutcome({HostOutcome::Kind::NotPossibleNow, "the slideshow is off"});
  ASSERT_TRUE(browser.click("#next"));
  EXPECT_TRUE(browser.waitFor("document.getElementById('message').textContent === 'the slideshow is off' && "
                              "document.getElementById('message').className === 'error'",
                              5000));
  host_.setOutcome(HostOutcome::done());

  // A change made elsewhere (the window, another client) reaches the page.
  ControlState changed = SampleState();
  changed.tally = Tally::Preview;
  changed.slideshow.mode = SlideshowMode::Off;
  host_.setState(changed);
  EXPECT_TRUE(browser.waitFor("document.getElementById('tally').textContent === 'On preview' && "
                              "document.getElementById('next').disabled",
                              5000));

  if (const char* shot = std::getenv("PLOMBIX_WEB_REMOTE_SCREENSHOT"); shot && *shot) {
    host_.setState(SampleState());
    browser.waitFor("!document.getElementById('next').disabled", 5000);
    EXPECT_TRUE(browser.screenshot(shot, &error)) << error;
  }

  // Behind a token: the password the operator types when the browser asks,
  // given in the URL here.
  restart(LoopbackSettings("t0ken"));
  host_.setState(SampleState());
  host_.clearCalls();
  const std::string url = "http://operator:t0ken@127.0.0.1:" + std::to_string(port()) + "/";
  ASSERT_TRUE(browser.open(url, &error)) << error;
  ASSERT_TRUE(browser.waitFor("document.body.dataset.ready === '1'", 15000)) << browser.log();
  ASSERT_TRUE(browser.click("#next"));
  ASSERT_TRUE(host_.waitForCalls(1));
  EXPECT_EQ(host_.calls(), std::vector<std::string>{"step next"});
}
