// The printer seam: the spooler's list of printers and the printer device context, shaped after the
// desktop printing interfaces that the print job is written against, so the job's algorithm, its
// results and its call order stay the same whichever backend is underneath. One backend per
// platform implements it (CUPS on Linux).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora::platform {

// Status words of a printer record; a backend answers exactly one of them (0 when ready).
namespace printer_status {
constexpr std::uint32_t kReady = 0;
constexpr std::uint32_t kPrinting = 0x8;
constexpr std::uint32_t kOffline = 0x40;
constexpr std::uint32_t kPaused = 0x80;
constexpr std::uint32_t kError = 0x100;
constexpr std::uint32_t kNotAvailable = 0x400;
}  // namespace printer_status

// Attribute bit of the printer that is the user's default.
constexpr std::uint32_t kPrinterAttributeDefault = 0x4;

// One installed printer as the spooler lists it; absent texts are empty.
struct PrinterRecord {
  std::string name;
  std::uint32_t status = printer_status::kReady;
  std::uint32_t attributes = 0;
  std::string driver_name;
  std::string port_name;
  std::string location;
  std::string comment;
  std::string status_message;  // the spooler's words on the printer's state, such as why it is stopped
};

// Why the spooler gave no list: it has no printer (or no scheduler answers), or it failed with a code.
struct SpoolerError {
  bool no_printers = false;
  int code = 0;
};

// Device capability indexes.
enum class DeviceCap : int {
  kHorzRes = 8,            // printable width in device pixels
  kVertRes = 10,           // printable height in device pixels
  kLogPixelsX = 88,        // horizontal resolution in dots per inch
  kLogPixelsY = 90,        // vertical resolution in dots per inch
  kPhysicalOffsetX = 112,  // left edge of the printable area on the paper, in device pixels
  kPhysicalOffsetY = 113,  // top edge of the printable area on the paper, in device pixels
};

constexpr int kMapModeText = 1;  // one logical unit is one device pixel, y grows downwards

struct DocInfo {
  std::string doc_name;
};

// How the page lies on the printer's paper: landscape turns it a quarter, its longer side across.
enum class Orientation { kPortrait, kLandscape };

// What a device context is opened with beside the printer's own page settings: the orientation of
// the page. A landscape device context measures, draws and sends its pages landscape, as a device
// mode with the landscape orientation does.
struct DeviceMode {
  Orientation orientation = Orientation::kPortrait;
};

// BITMAPINFOHEADER of a device-independent bitmap; a negative height means rows top to bottom.
struct BitmapHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 32;
  std::uint32_t compression = 0;  // BI_RGB
  std::uint32_t size_image = 0;
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kDibRgbColours = 0;
constexpr std::uint32_t kSrcCopy = 0xCC0020;
constexpr int kGdiError = -1;

// What the spooler made of a document it was sent, as far as it was followed.
struct JobReport {
  enum class State {
    kSent,            // printed, or still on its way when the following ended
    kHeld,            // waiting on a printer that was stopped before the job came
    kAborted,         // ended by the spooler without printing
    kCanceled,        // withdrawn without printing
    kStoppedPrinter,  // the printer stopped on it: the job was withdrawn so that it never prints
  };
  State state = State::kSent;
  std::string reason;  // the spooler's words, for every state but kSent
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The bits of a bitmap, handed over a band of rows at a time, top to bottom: a large page never has
// to be held whole, by the one who draws it or by the device.
class BitmapRows {
 public:
  virtual ~BitmapRows() = default;
  // The next whole rows (blue, green, red, unused: four bytes a pixel, no row padding), valid until
  // the next call; empty once every row was handed over, or when the rows could not be made.
  virtual std::span<const std::uint8_t> next() = 0;
};

// One StretchDIBits call: copy the source rectangle of the bitmap onto the destination rectangle.
// The device reads the bits from the first row on, once, and may stop after the source's last row.
struct StretchBlit {
  Rect destination;
  Rect source;
  BitmapRows& bits;
  BitmapHeader header;
  std::uint32_t usage = kDibRgbColours;
  std::uint32_t raster_operation = kSrcCopy;
};

// A device context on one printer, opened with the printer's default settings and a device mode. Every call
// keeps the meaning and the result convention of its desktop namesake (a result of 0 or less is a failure).
// Destroying the context is DeleteDC: a document started and never ended is abandoned.
class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  virtual int device_caps(DeviceCap cap) = 0;
  virtual int set_map_mode(int mode) = 0;
  virtual int start_doc(const DocInfo& doc) = 0;
  virtual int start_page() = 0;
  // The number of scan lines copied, or 0 or kGdiError on failure.
  virtual int stretch_dib_bits(const StretchBlit& blit) = 0;
  virtual int end_page() = 0;
  virtual int end_doc() = 0;
  // Stops the document: nothing of it is printed. The open page, if any, goes with it.
  virtual int abort_doc() = 0;
  // Follows the document the last successful end_doc sent, for at most `limit`, until the spooler
  // has printed or refused it. A device that cannot tell reports it sent.
  virtual JobReport follow_job(std::chrono::milliseconds limit) {
    static_cast<void>(limit);
    return {};
  }
  // Why the last call that failed failed, in the spooler's words; empty when it said nothing.
  virtual std::string last_error() const { return {}; }
};

// Every call stands on its own, so one object serves every thread at once.
class Printers {
 public:
  virtual ~Printers() = default;
  // Every printer, in the spooler's order; asked afresh on every call.
  virtual Result<std::vector<PrinterRecord>, SpoolerError> enumerate() = 0;
  // A device context on the named printer (the name exactly as given), in that mode, or nothing.
  virtual std::unique_ptr<DeviceContext> create_dc(std::string_view device, const DeviceMode& mode) = 0;
};

// The printers of this machine's print system; the program hands them to the commands at start.
std::unique_ptr<Printers> system_printers();

}  // namespace velmora::platform
