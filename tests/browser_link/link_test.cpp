// The link to the browser: what the engine writes and reads in the protocol's binary and text
// forms, how the transport frames and drops messages, and how the connection answers calls and
// notices a browser that stops answering. The otherEnd end is a real socket driven by the test.
#include <windows.h>
#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/browser/connection.h"
#include "engines/browser/message.h"
#include "engines/browser/session.h"
#include "engines/browser/transport.h"
#include "tests/browser_link/socket_pair.h"

namespace browser {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Whether `done` comes true within 10 s.
bool Eventually(const std::function<bool()>& done) {
    for (const auto start = Clock::now(); !done() && Clock::now() - start < std::chrono::seconds(10);)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

Json ParsedCbor(const std::string& encoded) {
    Message message;
    EXPECT_TRUE(message.ParseCbor(BytesOf(encoded)));
    return message.value();
}

TEST(BinaryForm, CommandsReadBackAsTheyWereWritten) {
    const Json cases[] = {
        {{"id", 1}, {"method", "Browser.getVersion"}, {"params", Json::object()}},
        {{"id", 70000}, {"params", {{"width", 1115}, {"height", 721}, {"deviceScaleFactor", 1.5}, {"mobile", false}}}},
        {{"list", {1, -1, -24, -25, -300, "two", nullptr, true, Json::array(), {{"nested", {{"deep", "x"}}}}}}},
        {{"text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, {"empty", ""}},
        {{"beyond 32 bits", 1099511627776}, {"below", -1099511627776}, {"half", 0.5}},
    };
    for (const Json& value : cases) EXPECT_EQ(ParsedCbor(EncodeCbor(value)), value) << value.dump();
}

// The browser refuses a plain map: every object is an envelope around an indefinite-length map.
TEST(BinaryForm, ObjectsAreEnvelopesAroundIndefiniteMaps) {
    const std::string encoded = EncodeCbor({{"a", {{"b", 1}}}});
    const std::string expected(
        "\xd8\x18\x5a\x00\x00\x00\x10\xbf\x61\x61\xd8\x18\x5a\x00\x00\x00\x05\xbf\x61\x62\x01\xff\xff", 23);
    EXPECT_EQ(encoded, expected);
}

// What the browser sends that the engine never writes: text that is not ASCII as UTF-16 byte
// strings, definite lengths, short floats, and whole numbers as doubles.
TEST(BinaryForm, ReadsTheBrowsersOwnEncodings) {
    struct Case {
        std::string cbor;  // the envelope's content
        Json expected;
    };
    const Case cases[] = {
        // "é€😀" as UTF-16LE, the emoji as a surrogate pair
        {std::string("\xa1\x61t\x48\xe9\x00\xac\x20\x3d\xd8\x00\xde", 12),
         {{"t", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}}},
        {std::string("\xa1\x61t\x42\x00\xd8", 6), {{"t", "\xef\xbf\xbd"}}},  // a lone surrogate
        {std::string("\xa1\x61n\x82\x01\x02", 6), {{"n", {1, 2}}}},
        {std::string("\xa1\x61n\xf9\x3c\x00", 6), {{"n", 1}}},                              // half 1.0
        {std::string("\xa1\x61n\xfa\x3f\xc0\x00\x00", 8), {{"n", 1.5}}},                    // single 1.5
        {std::string("\xa1\x61n\xfb\x40\x45\x00\x00\x00\x00\x00\x00", 12), {{"n", 42}}},    // double 42.0
        {std::string("\xa1\x61n\xfb\x80\x00\x00\x00\x00\x00\x00\x00", 12), {{"n", -0.0}}},  // stays a double
    };
    for (const Case& c : cases) {
        std::string envelope("\xd8\x18\x5a\0\0\0", 6);
        envelope += static_cast<char>(c.cbor.size());
        EXPECT_EQ(ParsedCbor(envelope + c.cbor), c.expected) << c.expected.dump();
    }
    EXPECT_TRUE(
        ParsedCbor(std::string("\xd8\x18\x5a\0\0\0\x0c\xa1\x61n\xfb\x80\0\0\0\0\0\0\0", 19))["n"].is_number_float());
}

TEST(BinaryForm, MalformedMessagesAreRefused) {
    const std::string good = EncodeCbor({{"id", 1}, {"result", {{"x", "y"}}}});
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += '\x81';
    deep += '\x01';
    const std::string cases[] = {
        good.substr(0, good.size() - 1),                                   // cut short
        good + '\x01',                                                     // something after the message
        std::string("\xd8\x18\x5a\x00\x00\x10\x00\xbf\xff", 9),            // a length past the end
        std::string("\xd8\x18\x5a\x00\x00\x00\x04\xbf\x01\x01\xff", 11),   // a key that is no text
        std::string("\xd8\x18\x5a\x00\x00\x00\x01\xff", 8),                // a lone break
        std::string("\xd8\x18\x5a\x00\x00\x00\x05\xbf\x61k\x7f\xff", 12),  // a chunked string
        "\xa1\x61k" + deep,                                                // nested deeper than the limit
        std::string("\x83\x01\x02\x03", 4),                                // not an object
    };
    for (const std::string& bytes : cases) {
        Message message;
        EXPECT_FALSE(message.ParseCbor(BytesOf(bytes))) << testing::PrintToString(bytes);
        EXPECT_TRUE(message.value().is_null());
    }
}

// A frame's PNG is not copied out of the message, and the text form's base64 is decoded.
TEST(BinaryForm, BinaryFieldsAreReadInPlace) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    const std::string encoded = EncodeCbor({{"params", {{"data", Json::binary(png)}}}});
    Message message;
    ASSERT_TRUE(message.ParseCbor(BytesOf(encoded)));
    const Bytes data = message.BytesOf(Member(Member(&message.value(), "params"), "data"));
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), png);
    // A copy of the value carries no bytes of its own: the message holds them.
    EXPECT_TRUE(Member(Member(&message.value(), "params"), "data")->get_binary().empty());

    Message text;
    ASSERT_TRUE(text.ParseJson(BytesOf(R"({"params":{"data":"iVBORw==","bad":"iVBO!w=="}})")));
    const Json* params = Member(&text.value(), "params");
    const Bytes decoded = text.BytesOf(Member(params, "data"));
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.end()),
              std::vector<std::uint8_t>(png.begin(), png.begin() + 4));
    // Bad base64 hands over nothing, not the bytes decoded before the fault.
    EXPECT_TRUE(text.BytesOf(Member(params, "bad")).empty());
}

void SendAll(SOCKET to, const std::string& bytes) { ASSERT_TRUE(browser::SendAll(to, bytes.data(), bytes.size())); }

// One link: the transport on the engine's end, the browser's end and the watchdog's for the test.
class Link : public testing::Test {
protected:
    static void SetUpTestSuite() { winsock_.Start(); }

    void Open(Wire wire) {
        SocketPair protocol = ConnectedPair();
        SocketPair watch = ConnectedPair();
        browser_ = std::move(protocol.otherEnd);
        watchdog_ = std::move(watch.otherEnd);
        transport_ = std::make_unique<Transport>(
            std::make_unique<SocketStream>(std::move(protocol.engineEnd), std::move(watch.engineEnd)), wire);
    }

    // Runs `connection` over the binary link on a thread of its own, its events to `sink`; returns
    // once the browser's end has answered the first command (with `product`).
    std::thread RunConnection(Connection& connection, Connection::EventSink sink, Json product = Json::object()) {
        Open(Wire::Cbor);
        // Shared: the reader keeps its callback after this returns.
        auto opened = std::make_shared<std::atomic<bool>>(false);
        std::thread reader([this, &connection, opened, sink] {
            connection.Run(
                *transport_, [opened] { *opened = true; }, sink);
        });
        Answer(ReadCommand(), std::move(product));
        while (!*opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return reader;
    }

    // What the browser's end receives next in the binary form, parsed.
    Json ReadCommand() {
        std::string head(7, '\0');
        if (!ReadExactly(head)) return {};
        std::size_t length = 0;
        for (int i = 3; i < 7; ++i) length = length << 8 | static_cast<unsigned char>(head[i]);
        std::string body(length, '\0');
        if (!ReadExactly(body)) return {};
        Message message;
        message.ParseCbor(BytesOf(head + body));
        return message.value();
    }

    bool ReadExactly(std::string& bytes) {
        for (std::size_t read = 0; read < bytes.size();) {
            const int now = recv(browser_.get(), bytes.data() + read, static_cast<int>(bytes.size() - read), 0);
            if (now <= 0) return false;
            read += static_cast<std::size_t>(now);
        }
        return true;
    }

    // As the browser answers: naming the session the command named.
    void Answer(const Json& command, Json result = Json::object()) {
        Json answer = {{"id", command["id"]}, {"result", std::move(result)}};
        if (command.contains("sessionId")) answer["sessionId"] = command["sessionId"];
        SendAll(browser_.get(), EncodeCbor(answer));
    }

    static Winsock winsock_;
    Socket browser_;
    Socket watchdog_;
    std::unique_ptr<Transport> transport_;
};
Winsock Link::winsock_;

TEST_F(Link, AMessageTooLargeToKeepIsReadToItsEndAndDropped) {
    Open(Wire::Cbor);
    const std::string huge(Transport::kMaxMessageBytes + 1, 'x');
    std::thread browser([&] {
        SendAll(browser_.get(), EncodeCbor({{"id", 300}, {"result", {{"value", huge}}}}));
        SendAll(browser_.get(), EncodeCbor({{"method", "Runtime.consoleAPICalled"}, {"params", {{"text", huge}}}}));
        SendAll(browser_.get(), std::string("\xd8\x18\x5a\x00\x00\x00\x02\xbf\x01", 9));  // a body that is no map
        SendAll(browser_.get(), EncodeCbor({{"method", "Page.frameNavigated"}}));
    });
    Message message;
    // An answer's id is told, so that its call is answered at once.
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Dropped);
    EXPECT_EQ(transport_->droppedId(), 300);
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Dropped);
    EXPECT_EQ(transport_->droppedId(), 0);
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Dropped);
    ASSERT_EQ(transport_->Receive(message), Transport::Received::Message);
    EXPECT_EQ(message.value(), Json({{"method", "Page.frameNavigated"}}));
    browser.join();
    browser_.reset();
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Ended);
}

TEST_F(Link, TheTextFormEndsEachMessageWithANul) {
    Open(Wire::Json);
    std::thread browser([&] {
        SendAll(browser_.get(), std::string(R"({"id":1,"result":{}})") + '\0' + "{not json" + '\0');
        SendAll(browser_.get(), R"({"id":4321,"result":)" + std::string(Transport::kMaxMessageBytes, ' ') + "{}}" +
                                    '\0' + R"({"method":"x"})" + '\0');
    });
    Message message;
    ASSERT_EQ(transport_->Receive(message), Transport::Received::Message);
    EXPECT_EQ(message.value(), Json({{"id", 1}, {"result", Json::object()}}));
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Dropped);
    EXPECT_EQ(transport_->Receive(message), Transport::Received::Dropped);
    EXPECT_EQ(transport_->droppedId(), 4321);
    ASSERT_EQ(transport_->Receive(message), Transport::Received::Message);
    EXPECT_EQ(message.value(), Json({{"method", "x"}}));
    browser.join();

    ASSERT_TRUE(transport_->Send({{"id", 2}, {"method", "m"}}));
    std::string sent(R"({"id":2,"method":"m"})"
                     "\0",
                     22);
    std::string received(sent.size(), '\0');
    ASSERT_TRUE(ReadExactly(received));
    EXPECT_EQ(received, sent);
}

TEST_F(Link, ABrowserAnsweringInTextIsToldApart) {
    Open(Wire::Cbor);
    SendAll(browser_.get(), std::string(R"({"id":0,"error":{"code":-32700}})") + '\0');
    Message message;
    EXPECT_EQ(transport_->Receive(message), Transport::Received::OtherWire);
}

TEST_F(Link, CallsAreAnsweredAndOneWhoseTimeRunsOutIsForgotten) {
    Connection connection;
    std::thread reader = RunConnection(connection, [](Message&) {}, {{"product", "Test/1"}});

    std::thread browser([&] {
        const Json first = ReadCommand();  // left unanswered
        const Json second = ReadCommand();
        Answer(second, {{"value", 42}});
        Answer(first, {{"late", true}});  // after its caller stopped waiting
    });
    Session& own = connection.browserSession();
    const auto unanswered = own.Call("Runtime.evaluate", {{"expression", "1"}}, 200);
    EXPECT_FALSE(unanswered.has_value());
    const auto answered = own.Call("Runtime.evaluate", {{"expression", "2"}}, 5000);
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(*answered, Json({{"value", 42}}));
    browser.join();
    EXPECT_EQ(connection.waitingCount(), 0u);

    // An answer too large to keep answers its call with nothing, long before its time runs out.
    std::thread huge([&] {
        SendAll(browser_.get(), EncodeCbor({{"id", ReadCommand()["id"]},
                                            {"result", {{"value", std::string(Transport::kMaxMessageBytes, 'y')}}}}));
    });
    const auto start = Clock::now();
    EXPECT_FALSE(own.Call("Runtime.evaluate", {{"expression", "3"}}, 60000).has_value());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    huge.join();
    EXPECT_EQ(connection.waitingCount(), 0u);

    // A command waiting when the link drops is answered with nothing.
    std::atomic<int> replies{0};
    std::atomic<bool> empty{false};
    ASSERT_TRUE(own.Send("Page.navigate", Json::object(), [&](const Json* result) {
        empty = result == nullptr;
        ++replies;
    }));
    ReadCommand();
    browser_.reset();
    reader.join();
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(empty);
    EXPECT_FALSE(own.Send("Page.navigate", Json::object()));
}

// What a session's handlers heard, on the reader's thread.
struct Heard {
    std::mutex lock;
    std::vector<std::string> methods;
    int ended = 0;

    std::atomic<DWORD> thread{0};  // the reader's

    Session::Handlers Handlers() {
        return {[this](const std::shared_ptr<Session>&, Message& message) {
                    thread = GetCurrentThreadId();
                    Add(message);
                },
                [this](const std::string&) {
                    std::lock_guard<std::mutex> held(lock);
                    ++ended;
                }};
    }
    void Add(Message& message) {
        std::lock_guard<std::mutex> held(lock);
        methods.push_back(StringOf(Member(&message.value(), "method")));
    }
    std::vector<std::string> Methods() {
        std::lock_guard<std::mutex> held(lock);
        return methods;
    }
    int Ended() {
        std::lock_guard<std::mutex> held(lock);
        return ended;
    }
};

// Each session hears its own messages; when its target detaches, what waits for its answers is
// answered at once with nothing (a late answer reaches no one), it sends nothing more, and it
// hears nothing more but its end. Other sessions go on.
TEST_F(Link, ASessionHearsItsOwnAndEndsWithItsTarget) {
    Connection connection;
    Heard others, first, second;
    std::thread reader = RunConnection(connection, [&](Message& message) { others.Add(message); });
    const auto a = connection.Open("A", "page-a", first.Handlers());
    const auto b = connection.Open("B", "page-b", second.Handlers());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(connection.SessionOn("page-b"), "B");
    const auto event = [&](const char* method, const char* session) {
        Json message = {{"method", method}, {"params", Json::object()}};
        if (session) message["sessionId"] = session;
        SendAll(browser_.get(), EncodeCbor(message));
    };

    event("Page.one", "A");
    event("Page.two", "B");
    event("Page.three", "C");
    event("Target.four", nullptr);
    std::atomic<int> replies{0};
    std::atomic<bool> empty{false};
    ASSERT_TRUE(a->Send("Page.navigate", Json::object(), [&](const Json* result) {
        empty = result == nullptr;
        ++replies;
    }));
    const Json unanswered = ReadCommand();
    EXPECT_EQ(unanswered["sessionId"], "A");
    std::optional<Json> called = Json::object();
    std::thread caller([&] { called = a->Call("Runtime.evaluate", Json::object(), 60000); });
    ReadCommand();  // the call's
    const auto detached = Clock::now();
    SendAll(browser_.get(), EncodeCbor({{"method", "Target.detachedFromTarget"}, {"params", {{"sessionId", "A"}}}}));
    caller.join();
    EXPECT_LT(Clock::now() - detached, std::chrono::seconds(10));
    EXPECT_FALSE(called.has_value());
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(empty);
    EXPECT_FALSE(a->linked());
    EXPECT_FALSE(a->Send("Page.reload", Json::object()));
    EXPECT_TRUE(b->linked());

    Answer(unanswered, {{"late", true}});
    event("Page.five", "A");
    event("Page.six", "B");  // heard once all before it were handled
    ASSERT_TRUE(Eventually([&] { return second.Methods().size() == 2; }));
    EXPECT_EQ(first.Methods(), std::vector<std::string>({"Page.one"}));
    EXPECT_EQ(first.Ended(), 1);
    EXPECT_EQ(second.Methods(), std::vector<std::string>({"Page.two", "Page.six"}));
    EXPECT_EQ(second.Ended(), 0);
    EXPECT_EQ(others.Methods(), std::vector<std::string>({"Page.three", "Target.four", "Page.five"}));
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(connection.SessionOn("page-a"), "");

    // The link's end ends every session, told as the link's end, not as each session's.
    browser_.reset();
    reader.join();
    EXPECT_FALSE(b->linked());
    EXPECT_EQ(second.Ended(), 0);
}

// A view lets its session go on its own thread (the view destroyed, the tools closed): it hears
// nothing more at once and sends nothing more, but what waited for its answers is answered on the
// reader's thread alone (the replies of a page's parts write what belongs to the reader), by its
// answer or by its target's end. Then the connection forgets it.
TEST_F(Link, ASessionLetGoIsAnsweredOnTheReadersThread) {
    Connection connection;
    Heard heard;
    std::thread reader = RunConnection(connection, [](Message&) {});
    const auto page = connection.Open("A", "page-a", heard.Handlers());
    ASSERT_TRUE(page);
    SendAll(browser_.get(), EncodeCbor({{"method", "Page.one"}, {"sessionId", "A"}, {"params", Json::object()}}));
    ASSERT_TRUE(Eventually([&] { return heard.Methods().size() == 1; }));
    const DWORD readerThread = heard.thread;

    struct Replied {
        std::atomic<int> count{0};
        std::atomic<DWORD> thread{0};
        std::atomic<bool> empty{false};
    } answered, detached;
    const auto record = [](Replied& replied) {
        return [&replied](const Json* result) {
            replied.thread = GetCurrentThreadId();
            replied.empty = result == nullptr;
            ++replied.count;
        };
    };
    ASSERT_TRUE(page->Send("Page.two", Json::object(), record(answered)));
    ASSERT_TRUE(page->Send("Page.three", Json::object(), record(detached)));
    const Json two = ReadCommand();
    ReadCommand();

    page->Leave();
    EXPECT_EQ(answered.count + detached.count, 0);
    EXPECT_FALSE(page->Send("Page.four", Json::object()));
    EXPECT_FALSE(page->linked());
    EXPECT_EQ(connection.SessionOn("page-a"), "");

    SendAll(browser_.get(), EncodeCbor({{"method", "Page.five"}, {"sessionId", "A"}, {"params", Json::object()}}));
    Answer(two, {{"value", 2}});
    SendAll(browser_.get(), EncodeCbor({{"method", "Target.detachedFromTarget"}, {"params", {{"sessionId", "A"}}}}));
    ASSERT_TRUE(Eventually([&] { return answered.count + detached.count == 2; }));
    EXPECT_EQ(answered.thread, readerThread);
    EXPECT_FALSE(answered.empty);
    EXPECT_EQ(detached.thread, readerThread);
    EXPECT_TRUE(detached.empty);
    EXPECT_EQ(heard.Methods(), std::vector<std::string>({"Page.one"}));
    EXPECT_EQ(heard.Ended(), 0);  // the view let it go: its end is no news to it
    EXPECT_EQ(page->waitingCount(), 0u);

    // Let go with nothing waiting, it is forgotten at once.
    const auto other = connection.Open("B", "page-b", {});
    other->Leave();
    EXPECT_EQ(connection.SessionOn("page-b"), "");
    browser_.reset();
    reader.join();
}

// A hold on a page (a dialog up, a request paused) lasts as long as its token: meanwhile a call on
// its session answers at once with nothing, since the page answers nothing; once the token, moved
// and then dropped, is gone, calls are sent and answered again.
TEST_F(Link, AHoldLastsAsLongAsItsToken) {
    Connection connection;
    std::thread reader = RunConnection(connection, [](Message&) {});
    const auto page = connection.Open("P", "page-p", {});
    ASSERT_TRUE(page);
    {
        Session::Hold hold = page->HoldPage();
        const Session::Hold moved = std::move(hold);
        const auto start = Clock::now();
        EXPECT_FALSE(page->Call("Runtime.evaluate", Json::object(), 60000).has_value());
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    std::thread browser([&] { Answer(ReadCommand(), {{"value", 1}}); });
    EXPECT_EQ(page->Call("Runtime.evaluate", Json::object(), 10000), Json({{"value", 1}}));
    browser.join();
    browser_.reset();
    reader.join();
}

// The otherEnd end stays open but answers nothing: the connection asks, waits its bound, ends the
// link (closing the watchdog's connection, which ends the browser) and says why.
TEST_F(Link, ABrowserThatStopsAnsweringIsNoticed) {
    Open(Wire::Cbor);
    Connection connection;
    Connection::Ended ended = Connection::Ended::Closed;
    const auto start = Clock::now();
    std::thread reader([&] {
        ended = connection.Run(
            *transport_, [] {}, [](Message&) {});
    });
    Answer(ReadCommand());
    // The watchdog's end sees its link close, and ends the browser: here, its socket.
    char byte;
    EXPECT_EQ(recv(watchdog_.get(), &byte, 1, 0), 0);
    const auto noticed = Clock::now() - start;
    browser_.reset();
    reader.join();
    EXPECT_EQ(ended, Connection::Ended::Hung);
    EXPECT_GE(noticed, Connection::kQuietAfter + Connection::kHungAfter);
    EXPECT_LT(noticed, Connection::kQuietAfter + Connection::kHungAfter + std::chrono::seconds(3));
    EXPECT_EQ(connection.waitingCount(), 0u);
}

}  // namespace
}  // namespace browser
