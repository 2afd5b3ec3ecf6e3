// The live video client against local sockets that refuse or never answer.
#include "engine/video/video_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "engine/video/first_frames.h"
#include "tests/support/wait.h"

namespace {

TEST(VideoUrls, CredentialsArePercentEncodedAndOnlyInTheConnectUrl) {
  VideoSource s;
  s.address = "10.1.2.3";
  s.port = 554;
  s.channel = 3;
  s.user = "ro ot";
  s.password = "p@ss:w/d%";
  EXPECT_EQ(VideoUrl(s), "rtsp://10.1.2.3:554/ch3");
  EXPECT_EQ(VideoUrlWithCredentials(s), "rtsp://ro%20ot:p%40ss%3Aw%2Fd%25@10.1.2.3:554/ch3");
  s.user.clear();
  s.password.clear();
  EXPECT_EQ(VideoUrlWithCredentials(s), "rtsp://10.1.2.3:554/ch3");
}

TEST(VideoUrls, StatusCodesMapToTheViewersCodes) {
  const std::pair<int, int32_t> cases[] = {{401, kVideoAuth}, {403, kVideoAuth},    {453, kVideoBusy},
                                           {503, kVideoBusy}, {404, kVideoRefused}, {500, kVideoRefused}};
  for (const auto& [status, code] : cases) EXPECT_EQ(VideoCodeOfStatus(status), code) << status;
}

// A loopback listener that takes connections into its backlog and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

VideoSource Local(int port) {
  VideoSource s;
  s.address = "127.0.0.1";
  s.port = port;
  s.user = "root";
  s.password = "tulp";
  return s;
}

TEST(VideoClient, SilentServerIsNoAnswerAfterTheAnswerTime) {
  SilentListener l;
  VideoTimings t;
  t.answer_ms = 400;
  VideoFrame f;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(GrabFirstFrame(Local(l.port()), t, 5000, &f, nullptr), kVideoNoAnswer);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST(VideoClient, ClosedPortIsARefusal) {
  int port;
  {
    SilentListener gone;
    port = gone.port();
  }
  VideoFrame f;
  EXPECT_EQ(GrabFirstFrame(Local(port), VideoTimings(), 5000, &f, nullptr), kVideoRefused);
}

class CountingSink : public VideoSink {
 public:
  void OnVideoFrame(uint64_t) override { ++frames; }
  void OnVideoFailed(uint64_t, int32_t) override { ++failures; }
  std::atomic<int> frames{0}, failures{0};
};

TEST(VideoClient, StopAndRestartEndTheWaitingWorkersSilently) {
  SilentListener l;
  CountingSink sink;
  VideoClient client;
  const uint64_t first = client.Start(Local(l.port()), VideoTimings(), &sink);
  const uint64_t second = client.Start(Local(l.port()), VideoTimings(), &sink);  // replaces the first
  EXPECT_GT(second, first);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  client.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_FALSE(client.Running());
  EXPECT_EQ(sink.failures.load(), 0);
  VideoFrame f;
  EXPECT_FALSE(client.TakeFrame(&f));
}

// Signal ends a waiting worker by itself, silently, so an owner of many
// clients signals them all and then only waits for each.
TEST(VideoClient, SignalEndsTheWorkerWithoutAStop) {
  SilentListener l;
  CountingSink sink;
  std::vector<std::unique_ptr<VideoClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<VideoClient>());
    clients.back()->Start(Local(l.port()), VideoTimings(), &sink);
  }
  for (auto& c : clients) c->Signal();
  for (auto& c : clients) {
    EXPECT_TRUE(dktest::WaitFor([&] { return !c->Running(); }, 3000)) << "a signalled worker went on";
    c->Stop();
  }
  EXPECT_EQ(sink.failures.load(), 0);
}

// A loopback server that answers every connection with seeded junk, either
// raw or behind a believable RTSP status line, until the client leaves.
class GarbageServer {
 public:
  GarbageServer(unsigned seed, bool rtsp_head) : rng_(seed), rtsp_head_(rtsp_head) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~GarbageServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void Run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // bounded whatever happens
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c, end);
      ::close(c);
    }
  }
  void Serve(int c, std::chrono::steady_clock::time_point end) {
    std::vector<char> junk(1500);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{c, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) {
        char buf[2048];
        if (::recv(c, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;  // the client left
      }
      if (!(p.revents & POLLOUT)) continue;
      std::string msg;
      if (rtsp_head_) msg = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(rng_() % 4) + "\r\nContent-Length: 300\r\n\r\n";
      for (char& b : junk) b = static_cast<char>(rng_());
      msg.append(junk.data(), rng_() % junk.size());
      if (::send(c, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::mt19937 rng_;
  bool rtsp_head_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(VideoClient, JunkFromTheServerIsAFailureWithinTheAnswerTime) {
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (bool head : {false, true}) {
    SCOPED_TRACE(head ? "behind an RTSP status line" : "raw");
    GarbageServer server(seed, head);
    VideoTimings t;
    t.answer_ms = 1000;
    t.stall_ms = 1000;
    VideoFrame f;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(GrabFirstFrame(Local(server.port()), t, 5000, &f, nullptr), kVideoOk);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4500));
  }
}

// A silent device holds one place only: the others, and a second silent one,
// do not wait behind it.
TEST(FirstFrames, SilentDevicesDelayNobodyPastTheirOwnTimeOut) {
  SilentListener silent_a, silent_b;
  int closed;
  {
    SilentListener gone;
    closed = gone.port();
  }
  std::vector<FirstFrameJob> jobs(5);
  jobs[0].src = Local(silent_a.port());
  jobs[1].src = Local(closed);
  jobs[2].src = Local(silent_b.port());
  jobs[3].src = Local(closed);
  jobs[4].has_port = false;
  VideoTimings t;
  t.answer_ms = 1500;
  t.stall_ms = 1500;
  std::vector<FirstFrameResult> r;
  const auto t0 = std::chrono::steady_clock::now();
  GrabFirstFrames(jobs, t, 1500, 3, &r);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(r.size(), 5u);
  const int32_t want[] = {kVideoNoAnswer, kVideoRefused, kVideoNoAnswer, kVideoRefused, kVideoNoPort};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i].code, want[i]) << i;
  // One after the other the two silent ones would take two answer times.
  EXPECT_LT(took, std::chrono::milliseconds(2 * 1500));
}

}  // namespace
