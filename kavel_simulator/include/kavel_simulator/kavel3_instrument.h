#pragma once
// A simulated Kavel3 instrument behind the stand-in libusb: its main firmware answers the command
// frames from its state, streams stored tests, and its bootloader takes firmware images.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kavel_simulator/usb_bus.h"

namespace kavel_sim {

struct StoredFile {
  std::string name;  // as announced: at most 11 bytes
  std::vector<uint8_t> content;
};

struct StoredTest {
  int64_t startTimestamp = 0;
  uint32_t id = 0;
  uint16_t duration = 0;  // seconds
  std::string name;
  std::vector<StoredFile> files;  // normally TEST.LOG, AUDIO.DIR, MIC0.BIN, MIC1.BIN
};

// Four files with deterministic content; TEST.LOG begins like a test log.
KAVEL_SIM_API std::vector<StoredFile> GeneratedTestFiles(uint32_t testId, size_t logRecords = 8);

struct Kavel3State {
  std::string name = "KAVEL3";
  uint8_t language = 0;
  uint8_t brightness = 80;
  uint8_t theme = 0;
  uint8_t screenTime = 30;
  uint8_t inactivityTime = 10;
  uint16_t password = 1234;
  int64_t lastCalibration = 1700000000000;
  int64_t nextCalibration = 1731536000000;
  uint16_t sdCardSize = 7580;
  uint16_t sdCardUsed = 120;
  uint16_t testDuration = 480;
  uint8_t testDelay = 5;
  uint8_t testChannel = 0;
  std::string testName = "TEST";
  uint8_t frequencyWeight = 2;
  uint8_t timeWeight = 1;
  uint8_t threshold = 90;  // dB; the instrument takes 90 to 135
  bool rawEnabled = false;
  uint8_t tamper = 0;
  std::string serialNumber = "KV0000000001";  // what 0x5F reports
  std::array<uint8_t, 12> uuid = {0x30, 0x00, 0x2B, 0x00, 0x11, 0x51, 0x33, 0x32, 0x38, 0x36, 0x37, 0x31};
  std::array<uint8_t, 3> firmware = {3, 1, 0};
  std::array<uint8_t, 3> firmwareAfterUpdate = {3, 2, 0};
  // Clock as last set (year is the byte, e.g. 24) and the virtual time it was set at.
  std::array<uint8_t, 6> clock = {12, 0, 0, 1, 1, 24};  // hour, minute, seconds, day, month, year
  uint64_t clockSetAtMs = 0;
  std::vector<StoredTest> tests;
  bool inBootloader = false;
};

struct Kavel3Faults {
  bool silent = false;                       // no reply to anything
  std::set<uint8_t> silentCommands;          // no reply to these command codes
  std::set<uint8_t> refusedWrites;           // OUT transfers carrying these codes fail (PIPE)
  uint32_t replyLatencyMs = 0;               // every reply becomes readable this much later
  std::optional<size_t> replyPayloadLength;  // replies cut (or zero-padded) to this payload length
  std::vector<uint8_t> strayPrefix;          // bytes before each reply frame, in the same transfer
  std::optional<uint8_t> wrongEcho;          // replies echo this code
  bool splitReplies = false;                 // each reply frame comes in two IN transfers
  std::optional<uint8_t> handshakeState;     // handshake answer in place of 1 (main) or 2 (bootloader)
  // Test download.
  int filesToAnnounce = 4;                   // files announced before the instrument falls silent
  std::optional<std::string> announcedName;  // the first file is announced under this name
  bool lastPacketShort = false;              // the first file's last packet lacks one byte
  bool emptyLastPacket = false;              // every file ends with a packet that carries no data
  std::optional<uint32_t> announcedSize;     // the first file is announced with this size
  std::optional<int> stallAfterPackets;      // streaming stops after this many packets
  size_t packetSize = 1000;                  // data bytes per packet (at most 1018)
  // The pace of a file's packets on the bus clock (about a full-speed bulk pipe's), and how many
  // the instrument keeps queued ahead of the host's reads: a file streams as the host reads it.
  uint32_t streamBytesPerMs = 1000;
  size_t streamWindow = 8;
  // Bootloader.
  uint32_t reenumerationDelayMs = 300;   // restart time after 0x54
  bool ignoreBootloaderRequest = false;  // 0x54 does nothing
  bool refuseHeader = false;             // 0xFF instead of the header's ack
  std::optional<int> refuseChunk;        // 0xFF instead of this chunk's ack (0-based, per image)
  uint32_t headerAckDelayMs = 40;        // erase time before the header ack
};

// One image as the bootloader took it.
struct KAVEL_SIM_API ReceivedImage {
  uint8_t header = 0;  // 0x10 main, 0x14 touch
  uint64_t checksum = 0;
  std::vector<uint8_t> bytes;
  bool checksumMatches() const;
};

// A frame the instrument received: its command and payload.
struct ReceivedFrame {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
};

class KAVEL_SIM_API Kavel3Instrument : public Function,
                                       public std::enable_shared_from_this<Kavel3Instrument> {
 public:
  explicit Kavel3Instrument(Kavel3State state = {});

  // Makes an instrument whose USB serial and 0x5F serial are `serial`, and plugs it.
  static std::shared_ptr<Kavel3Instrument> Plug(const std::string& serial, Kavel3State state = {});
  DeviceId PlugIn(uint32_t appearAfterMs = 0);
  std::string ChannelId() const { return "KAVEL:" + usbSerial_; }

  // Thread-safe copies and updates.
  Kavel3State State() const;
  void Update(const std::function<void(Kavel3State&)>& change);
  Kavel3Faults Faults() const;
  void SetFaults(const Kavel3Faults& faults);
  std::vector<ReceivedFrame> Frames() const;
  std::vector<ReceivedFrame> FramesWith(uint8_t command) const;
  std::vector<ReceivedImage> Images() const;
  int Restarts() const;

  OutOutcome OnOut(Port& port, std::span<const uint8_t> data) override;
  void Poll(Port& port) override;

 private:
  void handleFrame(Port& port, uint8_t command, std::span<const uint8_t> payload);
  void mainFirmware(Port& port, uint8_t command, std::span<const uint8_t> payload);
  void bootloader(Port& port, uint8_t command, std::span<const uint8_t> payload);
  void reply(Port& port, uint8_t command, std::vector<uint8_t> data, uint8_t status = 0,
             uint32_t delayMs = 0);
  void restart(Port& port, bool intoBootloader);
  void streamFile(Port& port);
  void pumpStream(Port& port);
  void announceNext(Port& port);
  std::array<uint8_t, 6> clockNow(uint64_t nowMs) const;
  DeviceSpec spec() const;

  std::string usbSerial_;
  Kavel3State state_;
  Kavel3Faults faults_;
  std::vector<ReceivedFrame> frames_;
  std::vector<uint8_t> pending_;  // OUT bytes not yet making a whole frame
  // Download in progress.
  std::optional<size_t> downloadTest_;
  size_t downloadFile_ = 0;
  int packetsSent_ = 0;
  // The announced file while it streams: bytes queued so far and when its first packet was due.
  std::optional<size_t> streamOffset_;
  uint64_t streamStartMs_ = 0;
  // Bootloader.
  std::vector<ReceivedImage> images_;
  bool imageOpen_ = false;
  int chunkIndex_ = 0;
  std::optional<uint64_t> rebootAt_;
  int restarts_ = 0;
};

// One stored test per sub-folder of `dir` (in name order) that holds the four files, listed under
// its log header's number, name, start and duration.
KAVEL_SIM_API std::vector<StoredTest> TestsFromFolder(const std::filesystem::path& dir);

// Plugs the instruments named in KAVEL_SIMULATOR_INSTRUMENTS (serials, comma-separated), once per
// process; the stand-in calls it from libusb_init so a program run against it finds them.
void PlugFromEnvironment();

}  // namespace kavel_sim
