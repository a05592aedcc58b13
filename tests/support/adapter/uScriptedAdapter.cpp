/*
 * Plays the network adapter at the far end of a serial line. One thread reads the device and feeds
 * the bytes to ServeCommands, which answers 12-byte command frames, until a 'T' command hands the
 * line to ServeBoot, which receives a file in the YMODEM manner. The stage, the recorded frames
 * and the file are shared with the test under one mutex, and a condition variable wakes the
 * waiting calls. Responders and faults let a test bend the replies. TPtyPair supplies the line
 * itself, as two pseudo-terminals joined by socat.
 */
#include "uScriptedAdapter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace kvadapter {

namespace {
// The first two open a block and fix its length, 128 data bytes for kSoh and 1024 for kStx; kEot
// ends the data.
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15;
}

// The length byte counts the body and the checksum, and the sum runs over the length byte and the
// body but not the leading 0xAA. An Ack for 'V' has a body of 8, so the length is 9 and the sum
// 0x420 is cut to 0x20. A bad sum is off by one, so it never matches by chance.
Bytes ReplyFrame(const Bytes& body, bool badSum) {
    Bytes f = {0xAA, static_cast<uint8_t>(body.size() + 1)};
    f.insert(f.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum = static_cast<uint8_t>(sum + f[i]);
    f.push_back(badSum ? static_cast<uint8_t>(sum + 1) : sum);
    f.push_back(0x55);
    return f;
}

Bytes Ack(char letter, bool badSum) {
    return ReplyFrame({0x80, 0xFE, 0xC5, static_cast<uint8_t>(letter), 0x80, 0xFE, 0x00, 0x00}, badSum);
}

Bytes Report(uint8_t mode, uint8_t baud, uint8_t subId, uint8_t dest, uint8_t major, uint8_t minor,
             bool badSum) {
    return ReplyFrame({0x80, 0xFE, 0x84, 0x00, 0x00, 0x00, mode, baud, subId, 0x00, dest, 0x00, major, minor},
                      badSum);
}

// Fixed at 12 bytes, with the letter at index 7 and the sum of bytes 1 to 9 at index 10;
// ServeCommands checks the same places. For 'V' with both parameters zero the sum 0x3DF is stored
// as 0xDF.
Bytes Command(char letter, uint8_t p1, uint8_t p2) {
    Bytes f = {0xAA, 0x09, 0x80, 0xFE, 0x84, 0x80, 0xFE, static_cast<uint8_t>(letter), p1, p2, 0x00, 0x55};
    uint8_t sum = 0;
    for (int i = 1; i <= 9; ++i) sum = static_cast<uint8_t>(sum + f[i]);
    f[10] = sum;
    return f;
}

// Starts from zero and works from the highest bit down. A single byte 0x01 becomes 0x0100, reaches
// 0x8000 after seven shifts, and the eighth leaves 0x1021.
uint16_t Crc16Xmodem(const uint8_t* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
    }
    return crc;
}

// The offsets are positions in the whole reply, in rising order and within its length. Offsets 2
// and 5 cut 12 bytes into pieces of 2, 3 and 7; the first goes out at once and the others each
// after the gap.
std::vector<Step> SplitReply(const Bytes& reply, const std::vector<size_t>& offsets, int gapMs) {
    std::vector<Step> steps;
    size_t from = 0;
    for (size_t at : offsets) {
        steps.push_back({Bytes(reply.begin() + from, reply.begin() + at), steps.empty() ? 0 : gapMs});
        from = at;
    }
    steps.push_back({Bytes(reply.begin() + from, reply.end()), steps.empty() ? 0 : gapMs});
    return steps;
}

TScriptedAdapter::~TScriptedAdapter() {
    Close();
}

bool TScriptedAdapter::Open(const std::string& path) {
    m_Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Fd < 0) return false;
    {
        // every opening starts a fresh adapter (the faults stay)
        std::lock_guard<std::mutex> g(m_Mutex);
        m_Frames.clear();
        m_Bad = 0;
        m_Stage = Stage::Commands;
        m_Name.clear();
        m_Size = 0;
        m_File.clear();
        m_Expected = 1;
        m_Blocks.clear();
        m_LastBlock.clear();
        m_NakedOnce = false;
        m_Naks = 0;
    }
    termios t{};
    // Raw mode keeps the terminal layer from echoing, translating control bytes or holding input
    // back until a line end, which would spoil binary frames. A device that is no terminal is used
    // as it is.
    if (::tcgetattr(m_Fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_Fd, TCSANOW, &t);
    }
    // Must be cleared before the thread starts, or Loop would end at once after an earlier Close.
    m_Stop = false;
    m_Thread = std::thread([this] { Loop(); });
    return true;
}

// The thread is joined before the descriptor is closed, because it polls and writes on it until
// its last round. Setting -1 makes a second call harmless, such as the destructor's after an
// explicit Close.
void TScriptedAdapter::Close() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
}

void TScriptedAdapter::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Responder = std::move(responder);
}

void TScriptedAdapter::SetBootFaults(const BootFaults& faults) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Faults = faults;
}

// Goes on after a partial write; on an error the rest is dropped without a report.
void TScriptedAdapter::Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_Fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void TScriptedAdapter::Send(const Bytes& bytes) {
    Write(bytes);
}

std::vector<Bytes> TScriptedAdapter::Frames() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Frames;
}
int TScriptedAdapter::BadFrames() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Bad;
}
// Counts the valid frames since the last opening. It can return before the reply is written,
// because a frame is recorded first and answered afterwards.
bool TScriptedAdapter::WaitForFrames(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(m_Mutex);
    return m_Changed.wait_for(g, timeout, [&] { return m_Frames.size() >= n; });
}
bool TScriptedAdapter::BootDone() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Stage == Stage::Done;
}
bool TScriptedAdapter::WaitForBoot(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(m_Mutex);
    return m_Changed.wait_for(g, timeout, [&] { return m_Stage == Stage::Done; });
}
Bytes TScriptedAdapter::File() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_File;
}
std::string TScriptedAdapter::FileName() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Name;
}
std::vector<std::pair<uint8_t, size_t>> TScriptedAdapter::Blocks() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Blocks;
}
Bytes TScriptedAdapter::LastBlockData() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_LastBlock;
}
int TScriptedAdapter::Naks() const {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Naks;
}

// The buffer lives across rounds, so a frame split over several reads is put together. The 20 ms
// poll bounds how late an idle loop notices m_Stop, and it lets ServeBoot run without input to
// time its 'C'.
void TScriptedAdapter::Loop() {
    Bytes in;
    while (!m_Stop) {
        pollfd p{m_Fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r > 0 && (p.revents & POLLIN)) {
            uint8_t buf[4096];
            const ssize_t n = ::read(m_Fd, buf, sizeof buf);
            if (n > 0) in.insert(in.end(), buf, buf + n);
        }
        Stage stage;
        {
            std::lock_guard<std::mutex> g(m_Mutex);
            stage = m_Stage;
        }
        if (stage == Stage::Commands)
            ServeCommands(in);
        else
            ServeBoot(in);
    }
}

void TScriptedAdapter::ServeCommands(Bytes& in) {
    while (in.size() >= 12) {
        auto start = std::find(in.begin(), in.end(), static_cast<uint8_t>(0xAA));
        in.erase(in.begin(), start);
        if (in.size() < 12) return;
        const Bytes frame(in.begin(), in.begin() + 12);
        uint8_t sum = 0;
        for (int i = 1; i <= 9; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
        if (frame[1] != 0x09 || frame[11] != 0x55 || frame[10] != sum) {
            std::lock_guard<std::mutex> g(m_Mutex);
            ++m_Bad;
            // Only the first byte goes, since a real frame may begin inside the rejected one. A
            // stray 0xAA ahead of a good command costs one bad count, and the next pass finds the
            // command.
            in.erase(in.begin());
            continue;
        }
        in.erase(in.begin(), in.begin() + 12);
        Responder responder;
        {
            std::lock_guard<std::mutex> g(m_Mutex);
            m_Frames.push_back(frame);
            // A copy is called after the lock is released, so a responder may use the locking
            // methods, and a slow one does not block the test's queries.
            responder = m_Responder;
        }
        m_Changed.notify_all();
        std::vector<Step> steps;
        if (responder) {
            steps = responder(frame);
        } else {
            steps.push_back({Ack(static_cast<char>(frame[7])), 0});
            if (frame[7] == 'V') steps.push_back({Report(5, 8, 1, 254, 1, 2), 0});
        }
        for (const Step& s : steps) {
            if (s.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            Write(s.bytes);
        }
        // The switch comes after the reply, so the command is still acknowledged. Bytes left over
        // are thrown away, as they would be taken for part of a block.
        if (frame[7] == 'T') {
            std::lock_guard<std::mutex> g(m_Mutex);
            m_Stage = Stage::Header;
            m_LastC = std::chrono::steady_clock::now();  // the first 'C' after one interval
            in.clear();
            return;
        }
    }
}

void TScriptedAdapter::ServeBoot(Bytes& in) {
    BootFaults faults;
    Stage stage;
    {
        std::lock_guard<std::mutex> g(m_Mutex);
        faults = m_Faults;
        stage = m_Stage;
    }
    // Takes the mutex itself, so it must not be called with the lock held. It also updates the
    // local copy, by which the loop below judges the next block.
    auto setStage = [&](Stage s) {
        {
            std::lock_guard<std::mutex> g(m_Mutex);
            m_Stage = s;
        }
        stage = s;
        m_Changed.notify_all();
    };
    auto blockOk = [](const Bytes& b, size_t size) {
        if (b[1] != static_cast<uint8_t>(~b[2])) return false;
        const uint16_t crc = Crc16Xmodem(b.data() + 3, size);
        return b[3 + size] == (crc >> 8) && b[4 + size] == (crc & 0xFF);
    };
    // Asks for the header again and again while the line is quiet; once bytes are waiting, they
    // are handled instead.
    if (stage == Stage::Header && in.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_LastC >= std::chrono::milliseconds(faults.cIntervalMs)) {
            Write({'C'});
            m_LastC = now;
        }
        return;
    }
    while (!in.empty()) {
        const uint8_t first = in[0];
        if (first == kEot) {
            in.erase(in.begin());
            // The first EOT ends the data, and a repeated one is acknowledged again. Then one more
            // block and a last EOT are needed to finish.
            if (stage == Stage::Data || stage == Stage::Closing) {
                Write({kAck});
                setStage(Stage::Closing);
            } else if (stage == Stage::LastEot) {
                Write({kAck});
                std::lock_guard<std::mutex> g(m_Mutex);
                // Cuts off the padding of the last block: 1536 bytes received for a stated size of
                // 1500 leave 1500. A stated size beyond what came changes nothing.
                m_File.resize(static_cast<size_t>(
                    std::max(0L, std::min<long>(m_Size, static_cast<long>(m_File.size())))));
                m_Stage = Stage::Done;
                m_Changed.notify_all();
                return;
            }
            continue;
        }
        if (first != kSoh && first != kStx) {
            in.erase(in.begin());  // line noise
            continue;
        }
        const size_t size = first == kStx ? 1024 : 128;
        // The five extra bytes are the start byte, the number, its complement and two CRC bytes,
        // so a block takes 133 or 1029. An incomplete one stays in the buffer for the next round.
        if (in.size() < size + 5) return;
        const Bytes block(in.begin(), in.begin() + static_cast<long>(size) + 5);
        in.erase(in.begin(), in.begin() + static_cast<long>(size) + 5);
        if (!blockOk(block, size)) {
            std::lock_guard<std::mutex> g(m_Mutex);
            ++m_Naks;
            Write({kNak});
            continue;
        }
        const uint8_t number = block[1];
        // Block 0 is also taken again before the first data block, in case its ACK was lost. The
        // test on m_Expected keeps block 256, whose number wraps to 0, from passing as a header.
        if (stage == Stage::Header || (stage == Stage::Data && number == 0 && m_Expected == 1)) {
            // block 0: the name, a NUL, the size in decimal
            const char* data = reinterpret_cast<const char*>(block.data() + 3);
            const std::string name(data, strnlen(data, 128));
            const size_t at = name.size() + 1;
            // For "fw.bin" the digits start at offset 7. A name that fills all 128 bytes leaves
            // none, and the size becomes 0.
            const std::string digits(data + at, strnlen(data + at, 128 - std::min<size_t>(at, 128)));
            {
                std::lock_guard<std::mutex> g(m_Mutex);
                m_Name = name;
                m_Size = digits.empty() ? 0 : std::stol(digits);
            }
            Write({kAck, 'C'});
            setStage(Stage::Data);
            continue;
        }
        if (stage == Stage::Closing) {
            Write({kAck});
            setStage(Stage::LastEot);
            continue;
        }
        if (stage != Stage::Data) continue;
        // The header has been acknowledged, but data blocks now go unanswered, so the sender meets
        // its own timeout.
        if (faults.silentAfterHeader) continue;
        std::lock_guard<std::mutex> g(m_Mutex);
        if (number == static_cast<uint8_t>(m_Expected - 1)) {  // a block sent again after a lost ACK
            Write({kAck});
            continue;
        }
        // A block is refused for a planned fault or a number out of turn. The one-time fault lets
        // the same block through when it is sent again.
        const bool nak = faults.nakEveryBlock || (number == faults.nakBlockOnce && !m_NakedOnce) ||
                         number != static_cast<uint8_t>(m_Expected);
        if (number == faults.nakBlockOnce) m_NakedOnce = true;
        if (nak) {
            ++m_Naks;
            Write({kNak});
            continue;
        }
        m_File.insert(m_File.end(), block.begin() + 3, block.begin() + 3 + static_cast<long>(size));
        m_Blocks.push_back({first, size});
        m_LastBlock.assign(block.begin() + 3, block.begin() + 3 + static_cast<long>(size));
        ++m_Expected;
        Write({kAck});
    }
}

TPtyPair::TPtyPair(const std::string& dir) : m_Console(dir + "/console"), m_Adapter(dir + "/adapter") {
    const std::string a = "pty,raw,echo=0,link=" + m_Console;
    const std::string b = "pty,raw,echo=0,link=" + m_Adapter;
    const char* argv[] = {"socat", "-d", "-d", a.c_str(), b.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends socat's messages to a log beside the links instead of the test's output.
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/socat.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "socat", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
        m_Pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    if (m_Pid < 0) return;
    struct stat st {};
    // Waits up to ten seconds, 500 rounds of 20 ms, until both links lead to a device; opening
    // them earlier could fail.
    for (int i = 0; i < 500 && !m_Ready; ++i) {
        m_Ready = ::stat(m_Console.c_str(), &st) == 0 && ::stat(m_Adapter.c_str(), &st) == 0;
        if (!m_Ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waiting after the signal collects the child, so no zombie remains and the links' owner is gone
// on return.
TPtyPair::~TPtyPair() {
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
    }
}

}  // namespace kvadapter
