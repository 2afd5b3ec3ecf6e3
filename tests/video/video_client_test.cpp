// The live video client against local sockets that refuse or never answer.
#include "engine/video/video_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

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

}  // namespace
