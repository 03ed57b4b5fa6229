// A Windows program that stands in for the browser. At each start it records its process id and
// what it found on its command line and among its handles; then it speaks the binary form of the
// DevTools protocol on the two pipes it was handed, enough of it for a view to get its page and
// one frame per start of the screencast, in a colour of its own. It never ends by itself before
// kOutliveMs, however its link goes: whatever ends it sooner is the doing of whoever started it.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engines/browser/json.h"
#include "engines/browser/message.h"
#include "standin_browser.h"

namespace {

using browser::Json;
using ArgumentList = unique_any<LPWSTR*, LocalFree>;

constexpr DWORD kOutliveMs = 120000;
constexpr int kOutlivedExitCode = 3;
// The engine's commands are small: a longer one is a broken link.
constexpr std::size_t kMaxCommandBytes = 1u << 20;
constexpr std::uint8_t kEnvelopeHead[] = {0xd8, 0x18, 0x5a};  // tag 24, a byte string, 4-byte length
constexpr std::size_t kLengthBytes = 4;

std::wstring Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

HANDLE AsHandle(unsigned long long value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

class CommandLine {
public:
    CommandLine() {
        int count = 0;
        const ArgumentList list(CommandLineToArgvW(GetCommandLineW(), &count));
        if (list) arguments_.assign(list.get(), list.get() + count);
    }

    // The switch, alone or with a value.
    bool Has(const std::wstring& name) const {
        return std::any_of(arguments_.begin(), arguments_.end(), [&](const std::wstring& argument) {
            return argument == name || argument.rfind(name + L"=", 0) == 0;
        });
    }

    std::optional<std::wstring> Value(const std::wstring& name) const {
        for (const std::wstring& argument : arguments_)
            if (argument.rfind(name + L"=", 0) == 0) return argument.substr(name.size() + 1);
        return std::nullopt;
    }

private:
    std::vector<std::wstring> arguments_;
};

struct Pipes {
    HANDLE in = nullptr;  // commands come here
    HANDLE out = nullptr;
};

// The two handle values of "--remote-debugging-io-pipes=<read>,<write>".
std::optional<Pipes> HandedPipes(const CommandLine& line) {
    const std::optional<std::wstring> value = line.Value(L"--remote-debugging-io-pipes");
    if (!value) return std::nullopt;
    wchar_t* end = nullptr;
    const unsigned long long in = std::wcstoull(value->c_str(), &end, 10);
    if (end == value->c_str() || *end != L',') return std::nullopt;
    const wchar_t* second = end + 1;
    const unsigned long long out = std::wcstoull(second, &end, 10);
    if (end == second || *end != L'\0') return std::nullopt;
    return Pipes{AsHandle(in), AsHandle(out)};
}

bool ArePipes(const Pipes& pipes) {
    return GetFileType(pipes.in) == FILE_TYPE_PIPE && GetFileType(pipes.out) == FILE_TYPE_PIPE;
}

// Whether the handle that the starting process advertised came down to this process too.
const char* ForeignHandleVerdict() {
    const std::wstring value = Variable(kForeignHandleVariable);
    wchar_t* end = nullptr;
    const unsigned long long handle = std::wcstoull(value.c_str(), &end, 10);
    if (*end != L':') return "unchecked";
    const DWORD owner = std::wcstoul(end + 1, nullptr, 10);
    return GetProcessId(AsHandle(handle)) == owner ? "inherited" : "none";
}

const char* PipeVerdict(const CommandLine& line) {
    if (line.Value(L"--remote-debugging-pipe") == L"cbor") return "cbor";
    return line.Has(L"--remote-debugging-pipe") ? "text" : "absent";
}

void AppendRecord(const std::string& line) {
    const std::wstring path = Variable(kRecordVariable);
    if (path.empty()) return;
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const Handle owned(file);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// One line of the record: "pid=<id>", then what was found.
std::string StartRecord(const CommandLine& line, const std::optional<Pipes>& pipes) {
    std::string record = "pid=";
    record += std::to_string(GetCurrentProcessId());
    record += line.Has(L"--remote-debugging-port") ? " port=present" : " port=absent";
    record += line.Has(L"--no-sandbox") ? " sandbox=off" : " sandbox=kept";
    record += " pipe=";
    record += PipeVerdict(line);
    record += !pipes ? " handles=absent" : ArePipes(*pipes) ? " handles=pipes" : " handles=invalid";
    record += " others=";
    record += ForeignHandleVerdict();
    return record + "\n";
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    AppendBigEndian(png, Crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored (uncompressed) blocks: all a decoder needs, none of the compression.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
    constexpr std::size_t kMaxStoredBlock = 65535;
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t size = std::min(raw.size() - at, kMaxStoredBlock);
        out.push_back(at + size == raw.size() ? 1 : 0);  // the last block says so
        for (std::size_t length : {size, ~size}) {
            out.push_back(static_cast<std::uint8_t>(length));
            out.push_back(static_cast<std::uint8_t>(length >> 8));
        }
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + size);
        at += size;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBigEndian(out, b << 16 | a);
    return out;
}

// An opaque PNG of one colour: 8-bit RGB, every row unfiltered.
std::vector<std::uint8_t> SolidPng(int width, int height, COLORREF colour) {
    std::vector<std::uint8_t> row = {0};
    for (int x = 0; x < width; ++x) row.insert(row.end(), {GetRValue(colour), GetGValue(colour), GetBValue(colour)});
    std::vector<std::uint8_t> raw;
    raw.reserve(row.size() * height);
    for (int y = 0; y < height; ++y) raw.insert(raw.end(), row.begin(), row.end());

    std::vector<std::uint8_t> header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    constexpr std::uint8_t kDepth = 8, kRgb = 2;
    header.insert(header.end(), {kDepth, kRgb, 0, 0, 0});  // deflate, adaptive filters, no interlace
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", StoredZlib(raw));
    AppendChunk(png, "IEND", {});
    return png;
}

bool ReadExactly(HANDLE in, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD read = 0;
        if (!ReadFile(in, data, static_cast<DWORD>(size), &read, nullptr) || read == 0) return false;
        data += read;
        size -= read;
    }
    return true;
}

// The next command; false once the link has ended or carries anything but an envelope.
bool Receive(HANDLE in, browser::Message& command) {
    std::vector<std::uint8_t> bytes(sizeof kEnvelopeHead + kLengthBytes);
    if (!ReadExactly(in, bytes.data(), bytes.size()) ||
        !std::equal(std::begin(kEnvelopeHead), std::end(kEnvelopeHead), bytes.begin()))
        return false;
    std::size_t length = 0;
    for (std::size_t i = sizeof kEnvelopeHead; i < bytes.size(); ++i) length = length << 8 | bytes[i];
    if (length > kMaxCommandBytes) return false;
    const std::size_t head = bytes.size();
    bytes.resize(head + length);
    return ReadExactly(in, bytes.data() + head, length) && command.ParseCbor(std::move(bytes));
}

bool Send(HANDLE out, const Json& message) {
    const std::string bytes = browser::EncodeCbor(message);
    for (std::size_t at = 0; at < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

// Answers every command; a frame of the page's size follows each start of the screencast. Returns
// once the link ends or, when hanging, once the first frame is out.
void Serve(const Pipes& pipes, bool hang) {
    const COLORREF colour = FrameColour(GetCurrentProcessId());
    int width = 0;
    int height = 0;
    int targets = 0;
    int frames = 0;
    browser::Message command;
    while (Receive(pipes.in, command)) {
        const Json& value = command.value();
        const std::string method = browser::StringOf(browser::Member(&value, "method"));
        const std::string session = browser::StringOf(browser::Member(&value, "sessionId"));
        const Json* params = browser::Member(&value, "params");
        Json result = Json::object();
        if (method == "Browser.getVersion") {
            result = {{"product", "QuilloraStandin/1.0"}, {"protocolVersion", "1.3"}};
        } else if (method == "Target.createTarget") {
            result = {{"targetId", std::string("T").append(std::to_string(++targets))}};
        } else if (method == "Target.attachToTarget") {
            result = {{"sessionId", std::string("S-").append(browser::StringOf(browser::Member(params, "targetId")))}};
        } else if (method == "Emulation.setDeviceMetricsOverride") {
            width = static_cast<int>(browser::IntegerOf(browser::Member(params, "width")));
            height = static_cast<int>(browser::IntegerOf(browser::Member(params, "height")));
        }
        Json answer = {{"id", browser::IntegerOf(browser::Member(&value, "id"))}, {"result", std::move(result)}};
        if (!session.empty()) answer["sessionId"] = session;
        if (!Send(pipes.out, answer)) return;
        if (method != "Page.startScreencast" || width <= 0 || height <= 0) continue;
        const Json frame = {{"method", "Page.screencastFrame"},
                            {"sessionId", session},
                            {"params",
                             {{"data", Json::binary(SolidPng(width, height, colour))},
                              {"sessionId", ++frames},
                              {"metadata", Json::object()}}}};
        if (!Send(pipes.out, frame) || hang) return;
    }
}

}  // namespace

int main() {
    const CommandLine line;
    const std::optional<Pipes> pipes = HandedPipes(line);
    AppendRecord(StartRecord(line, pipes));
    const bool served = pipes && ArePipes(*pipes);
    // Held to the end: a browser that hangs keeps its link open.
    const Handle in(served ? pipes->in : nullptr);
    const Handle out(served ? pipes->out : nullptr);
    if (served) Serve(*pipes, Variable(kModeVariable) == kHangMode);
    Sleep(kOutliveMs);
    return kOutlivedExitCode;
}
