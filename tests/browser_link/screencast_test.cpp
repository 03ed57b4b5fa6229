// The frame pipeline on its own: PNG frames in as the browser sends them, the view's image out.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engines/browser/base64.h"
#include "engines/browser/connection.h"
#include "engines/browser/screencast.h"

namespace browser {
namespace {

// A PNG of the given pixels (straight BGRA, top-down rows), as WIC writes it.
std::vector<std::uint8_t> Png(int width, int height, std::vector<std::uint32_t> pixels) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()))) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(width, height)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size() * 4),
                                  reinterpret_cast<BYTE*>(pixels.data()))) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return {};
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> png(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    ULONG read = 0;
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    stream->Read(png.data(), static_cast<ULONG>(png.size()), &read);
    return png;
}

// A rectangle as "left,top,right,bottom", so that a failed comparison shows it whole.
std::string Text(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

// A PNG of one colour.
std::vector<std::uint8_t> SolidPng(int width, int height, std::uint32_t bgra) {
    return Png(width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, bgra));
}

// A Page.screencastFrame event in the text form, its PNG in base64; with a swap time (seconds
// since 1970) when one is given.
void SendFrame(Screencast& screencast, const std::shared_ptr<Session>& session, FrameDecoder& decoder,
               const std::vector<std::uint8_t>& png, std::optional<double> swapped = std::nullopt) {
    Json params = {{"data", EncodeBase64(png.data(), png.size())}, {"sessionId", 1}};
    if (swapped) params["metadata"] = {{"offsetTop", 0}, {"timestamp", *swapped}};
    const std::string text = Json({{"method", "Page.screencastFrame"}, {"params", params}}).dump();
    Message message;
    ASSERT_TRUE(message.ParseJson({text.begin(), text.end()}));
    screencast.OnFrame(session, message, decoder);
}

// A page's screencast with its first document committed, and how many copies were announced.
class ScreencastTest : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        screencast_.OnDocumentCommitted(session_);
    }
    void TearDown() override { CoUninitialize(); }
    void Send(const std::vector<std::uint8_t>& png, std::optional<double> swapped = std::nullopt) {
        SendFrame(screencast_, session_, decoder_, png, swapped);
    }

    Connection connection_;
    const std::shared_ptr<Session> session_ = std::make_shared<Session>(connection_, "page", "target");
    FrameDecoder decoder_;
    int ready_ = 0;
    Screencast screencast_{[this] { ++ready_; }, [] {}};
};

// The view shrank while a frame of its old size waited: the newer, smaller frame is copied, and only
// inside the image (what changed in the older, larger one is not the image's any longer).
TEST_F(ScreencastTest, AFrameAfterTheViewShrankIsCopiedInsideTheImage) {
    screencast_.SetBounds(600, 450);
    Send(SolidPng(600, 450, 0xFF0000FF));
    screencast_.SetBounds(400, 300);
    Send(SolidPng(400, 300, 0xFF00FF00));
    EXPECT_EQ(ready_, 1);  // one copy waits for the view, of the newest frame

    engines::ViewImage image;
    ASSERT_TRUE(image.Resize(400, 300));
    RECT changed{};
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    EXPECT_EQ(Text(changed), "0,0,400,300");
    const auto* pixels = static_cast<const std::uint32_t*>(image.bits());
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[400 * 300 - 1], 0xFF00FF00u);
}

// After a navigation the old document's renderer can send its last frame after the new document's
// first: the older frame is not shown over the newer, until the view has a new page.
TEST_F(ScreencastTest, AFrameSwappedBeforeTheNewestIsNotShown) {
    screencast_.SetBounds(40, 30);
    engines::ViewImage image;
    ASSERT_TRUE(image.Resize(40, 30));
    const auto* pixels = static_cast<const std::uint32_t*>(image.bits());
    RECT changed{};
    constexpr std::uint32_t kNew = 0xFF00FF00, kOld = 0xFFFFFFFF;

    Send(SolidPng(40, 30, kNew), 1000.5);
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    Send(SolidPng(40, 30, kOld), 1000.25);
    EXPECT_EQ(ready_, 1);
    EXPECT_FALSE(screencast_.CopyInto(image, changed));
    EXPECT_EQ(pixels[0], kNew);

    // A frame without a swap time, and one of a new page, are shown whenever they come.
    Send(SolidPng(40, 30, kOld));
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    EXPECT_EQ(pixels[0], kOld);
    screencast_.OnPageCreated();
    screencast_.OnDocumentCommitted(session_);
    Send(SolidPng(40, 30, kNew), 3.0);
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    EXPECT_EQ(pixels[0], kNew);
}

// One reader decodes the frames of every view over its last one, whichever view's it was: a view's
// frame made mostly of another view's rows is still compared with the view's own frame before it.
TEST_F(ScreencastTest, ViewsSharingTheReaderEachGetTheirOwnFramesAndChanges) {
    constexpr int kWidth = 40, kHeight = 30;
    constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
    int otherReady = 0;
    Screencast other{[&] { ++otherReady; }, [] {}};
    other.OnDocumentCommitted(session_);
    screencast_.SetBounds(kWidth, kHeight);
    other.SetBounds(kWidth, kHeight);
    engines::ViewImage image, otherImage;
    ASSERT_TRUE(image.Resize(kWidth, kHeight));
    ASSERT_TRUE(otherImage.Resize(kWidth, kHeight));
    RECT changed{};

    Send(SolidPng(kWidth, kHeight, kRed));
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    SendFrame(other, session_, decoder_, SolidPng(kWidth, kHeight, kGreen));
    ASSERT_TRUE(other.CopyInto(otherImage, changed));
    // This view's next frame: the other's green with a blue square.
    std::vector<std::uint32_t> squared(static_cast<std::size_t>(kWidth) * kHeight, kGreen);
    for (int y = 10; y < 20; ++y)
        for (int x = 12; x < 22; ++x) squared[static_cast<std::size_t>(y) * kWidth + x] = kBlue;
    Send(Png(kWidth, kHeight, squared));
    ASSERT_TRUE(screencast_.CopyInto(image, changed));
    EXPECT_EQ(Text(changed), Text(RECT{0, 0, kWidth, kHeight}));
    const auto* pixels = static_cast<const std::uint32_t*>(image.bits());
    EXPECT_EQ(std::vector<std::uint32_t>(pixels, pixels + squared.size()), squared);

    // The other view's next frame: its green with the same square, which is all that changed there.
    SendFrame(other, session_, decoder_, Png(kWidth, kHeight, squared));
    ASSERT_TRUE(other.CopyInto(otherImage, changed));
    EXPECT_EQ(Text(changed), "12,10,22,20");
    const auto* otherPixels = static_cast<const std::uint32_t*>(otherImage.bits());
    EXPECT_EQ(std::vector<std::uint32_t>(otherPixels, otherPixels + squared.size()), squared);
    EXPECT_EQ(otherReady, 2);
}

// Each side of the frame pipeline is one thread's: the view's side the thread that made it, the
// reader's side the first thread that gave it news. Entering a side from another thread ends the
// process at once, naming the entry; each side on its own thread goes on.
struct ThreadRuleCase {
    const char* name;
    void (*calls)(Screencast& screencast);
    bool broken;
};

const ThreadRuleCase kThreadRuleCases[] = {
    {"the view's side on another thread",
     [](Screencast& screencast) { std::thread([&] { screencast.SetBounds(10, 10); }).join(); }, true},
    {"the reader's side on a second thread",
     [](Screencast& screencast) {
         std::thread([&] { screencast.OnPageCreated(); }).join();
         screencast.OnPageCreated();
     },
     true},
    {"the view's side on the reader's thread",
     [](Screencast& screencast) {
         screencast.SetBounds(10, 10);
         std::thread([&] { screencast.OnPageCreated(); }).join();
         std::thread([&] { screencast.SetTransparent(true); }).join();
     },
     true},
    {"each side on its own thread, as the engine runs them",
     [](Screencast& screencast) {
         std::thread reader([&] { screencast.OnPageCreated(); });
         reader.join();
         screencast.SetBounds(10, 10);
         screencast.SetRunning(true);
     },
     false},
};

TEST(ScreencastThreadRule, ASideEnteredFromAnotherThreadEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const ThreadRuleCase& rule : kThreadRuleCases) {
        SCOPED_TRACE(rule.name);
        const auto run = [&] {
            auto screencast = std::make_shared<Screencast>([] {}, [] {});
            rule.calls(*screencast);
            std::exit(0);
        };
        if (rule.broken)
            EXPECT_EXIT(run(), testing::ExitedWithCode(kThreadRuleBroken),
                        "entered on thread \\d+; the \\w+ side belongs to thread \\d+");
        else
            EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace browser
