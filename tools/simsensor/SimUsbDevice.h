#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::sim {

// The device-interface class of the touch sensor: the name of the folder
// whose entries are its device paths.
inline constexpr const char* kSensorInterfaceClass = "{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}";

// The touch sensor's USB configuration as its status reports give it.
struct SimUsbConfig {
    int runMode = 1;
    int cycleSize = 8;
    int muxSize = 32;
    int maxMuxSize = 32;
    int muxOrder = 0;
};

// The simulated sensor's USB side: a SOCK_SEQPACKET socket at a device path
// (an entry of the test's device folder), one 8-byte report per message. It
// cuts each scan into fragment reports (offsets 0, 6, 12, ..., the last one
// flagged), sends a status report periodically and after each configuration
// request, and adopts the requests unless told to refuse them. One reader at a
// time: a new connection replaces the old one.
//
// Fault switches, each for the next scans sent: a fragment left out, an extra
// fragment whose offset runs past the 256-byte scan buffer, an extra fragment
// that claims 7 channel bytes, reports of unknown types; and, until switched
// back, silence, refusal of requests, and the device vanishing (connection
// dropped, socket removed) and returning at the same path.
class SimUsbDevice {
public:
    using ScanSource = std::function<std::vector<uint8_t>()>;
    using Report = std::array<uint8_t, 8>;

    struct Options {
        std::filesystem::path path;  // the socket; missing folders are made
        ScanSource nextScan;         // called on the device's thread for each scan sent
        int scanIntervalMs = 10;
        int statusIntervalMs = 100;
        SimUsbConfig config;
    };

    // Listens at once; throws std::system_error when it cannot.
    explicit SimUsbDevice(Options options);
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice&) = delete;
    SimUsbDevice& operator=(const SimUsbDevice&) = delete;

    // The device path of a class folder entry: <deviceDir>/<guid>/<name>.
    static std::filesystem::path PathIn(const std::filesystem::path& deviceDir, const std::string& guidText,
                                        const std::string& name);

    void SetSilent(bool silent);
    void SetRefuseRequests(bool refuse);
    void SetScanIntervalMs(int ms);
    void DropFragment(int scans = 1);
    void OffsetPastBuffer(int scans = 1);
    void FragmentCountSeven(int scans = 1);
    void UnknownReports(int scans = 1);
    void Vanish();  // returns once the socket is gone
    void Return();  // returns once it listens again

    SimUsbConfig Config() const;
    int Connections() const;  // connections accepted so far
    bool Connected() const;
    std::vector<Report> Requests() const;  // configuration requests received
    long ScansSent() const;
    long FaultsSent() const;  // fault reports and left-out fragments

private:
    void Loop();
    void Listen();
    void StopListening();
    void DropClient();
    void Run(const std::function<void()>& command);  // on the device's thread, waits
    bool Send(const Report& r);
    void SendScan();
    void SendStatus();
    void Receive();
    std::vector<Report> Cut(const std::vector<uint8_t>& scan);

    Options options_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int wakeFd_ = -1;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<int> scanIntervalMs_;
    std::atomic<int> dropFragment_{0};
    std::atomic<int> offsetPast_{0};
    std::atomic<int> countSeven_{0};
    std::atomic<int> unknownReports_{0};
    std::atomic<int> connections_{0};
    std::atomic<bool> connected_{false};
    std::atomic<long> scansSent_{0};
    std::atomic<long> faultsSent_{0};

    mutable std::mutex m_;
    std::condition_variable cv_;
    SimUsbConfig config_;           // under m_
    std::vector<Report> requests_;  // under m_
    std::deque<std::function<void()>> commands_;  // under m_
    long commandsDone_ = 0;         // under m_
    long commandsPosted_ = 0;       // under m_

    std::thread thread_;
};

}  // namespace tavrel::sim
