// Which addresses are camera streams, and the streams refused before any connection: those
// whose certificate FFmpeg could not check as the user asks, and any when the module is missing.
#include "StreamTestSupport.h"
#include "core/stream/CameraStream.h"
#include "support/Child.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

TEST(StreamAddress, SchemesAndPlaylistPathsDecideTheKind) {
    const struct {
        const char* address;
        StreamKind kind;
    } cases[] = {
        {"rtsp://cam/stream1", StreamKind::Rtsp},
        {"RTSP://user:pass@cam:8554/stream1", StreamKind::Rtsp},
        {"rtsps://cam/live", StreamKind::Rtsp},
        {"RtspS://cam", StreamKind::Rtsp},
        {"rtsp://", StreamKind::None},
        {"https://city.example/cams/4/playlist.m3u8", StreamKind::Hls},
        {"HTTP://city.example/live/INDEX.M3U8", StreamKind::Hls},
        {"https://city.example/playlist.m3u8?token=a/b.jpg", StreamKind::Hls},
        {"http://city.example/playlist.m3u8#start", StreamKind::Hls},
        {"http://city.example/still.jpg?list=x.m3u8", StreamKind::None},
        {"http://city.example/still.jpg#x.m3u8", StreamKind::None},
        {"http://city.example?x=/a.m3u8", StreamKind::None},
        {"http://city.example.m3u8", StreamKind::None},
        {"http://city.example/m3u8", StreamKind::None},
        {"http://city.example/a.m3u", StreamKind::None},
        {"ftp://city.example/a.m3u8", StreamKind::None},
        {"file:///tmp/a.m3u8", StreamKind::None},
        {" rtsp://cam/stream1", StreamKind::None},
        {"", StreamKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamKindOf(c.address), c.kind) << c.address;
}

TEST(StreamAddress, SecureStreamsFfmpegCannotCheckAreRefusedBeforeConnecting) {
    StreamOptions pinned;
    pinned.pinned = true;
    // Nothing listens on port 1: a refusal that came from a connection would say so.
    const struct {
        const char* address;
        StreamOptions options;
        const char* error;
    } cases[] = {
        {"https://127.0.0.1:1/live.m3u8", pinned,
         "Pinned certificates cannot be checked for HLS streams: use a CA file"},
        {"rtsps://127.0.0.1:1/live",
         {},
         "RTSPS certificates cannot be checked: use rtsp:// on a trusted network"},
        {"rtsps://127.0.0.1:1/live", pinned,
         "RTSPS certificates cannot be checked: use rtsp:// on a trusted network"},
        {"http://127.0.0.1:1/still.jpg", {}, "Not an RTSP or HLS address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { grabStreamPicture(c.address, c.options); }).text, c.error)
            << c.address;
        EXPECT_EQ(failureOf([&] { openStreamSession(c.address, c.options); }).text, c.error)
            << c.address;
    }
    // Pins concern secure connections only: plain http goes on to connect (and is refused).
    EXPECT_EQ(failureOf([&] { grabStreamPicture("http://127.0.0.1:1/live.m3u8", pinned); }).text,
              "10061:Connection refused");
}

TEST(StreamAddress, AMissingModuleFailsTheStreamWithTheModuleMessage) {
    const std::string text = textFromChild([] {
        setenv("KESTRIX_MOVIE_MODULE", "/nonexistent/libkestrix_movie.so", 1);
        return failureOf([] { grabStreamPicture("rtsp://127.0.0.1:1/stream1", {}); }).text;
    });
    EXPECT_EQ(text.rfind("Camera streams need Kestrix's module libkestrix_movie.so, which could "
                         "not be loaded: /nonexistent/libkestrix_movie.so",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("apt install libavformat59"), std::string::npos) << text;
}
